// The database instance file and the /DBINST verbs.
//
// A new instance is a copy of its type's template record ("A_ORA_DEFAULT",
// "A_QSL_DEFAULT", and "A_SYB_DEFAULT" and "A_COR_DEFAULT" where a site
// adds them) under its own name. Passwords go to the password store only:
// a command stores one when /PASSWORD is given, before it writes the record,
// so a store that fails leaves the record and the old password as they
// were; nothing here ever decrypts a password.
#include "setup_dbinst.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "neb_store.h"
#include "setup_files.h"
#include "setup_handlers.h"
#include "setup_layers.h"
#include "setup_listing.h"
#include "setup_messages.h"
#include "velor/file_life.h"
#include "velor/command.h"
#include "velor/datafile.h"
#include "velor/env.h"
#include "velor/io.h"
#include "velor/names.h"
#include "velor/record_lines.h"
#include "velor/vocabulary.h"

// Keeps the database instance file, made of fixed-length text records, and carries out the /DBINST
// verbs on it. One column layout serves reading, appending and rewriting, and the password column
// in it is mere filler. velor_read_dbinst is the base of every scan: it skips deleted rows and
// leaves the shared descriptor just behind the record it returns. A rewrite steps back from there,
// so a verb has to rewrite a row before it reads the next. The descriptor is -1 until the file is
// opened.
int dbinst_fildes = -1;

namespace {

constexpr const char* DBINST_FILE = "A_dbinst.sys";
constexpr const char* TEMPLATE_PASSWORD_FILE = "A_dbinst.tpw";
// Both ends are allowed. The upper one is the largest number that fits the four columns of the
// frequency field.
constexpr int FREQUENCY_MIN = 1, FREQUENCY_MAX = 9999;

// Each row gives an offset and a width, and the offsets are part of the file format: the user name
// starts at 21 and the filler at 51, which leaves 30 columns. The filler keeps the frequency at
// 83; moving a field would make existing files unreadable.
constexpr velor_columns::column dbinst_columns[] = {
    VCOL_ZINT(dbinst_record, version, 0, 2),
    VCOL_ZINT(dbinst_record, deleted, 2, 2),
    VCOL_ZINT(dbinst_record, db_type, 4, 2),
    VCOL_WORD(dbinst_record, instance_name, 6, VELOR_INSTANCE_NAME_LEN),
    VCOL_WORD(dbinst_record, user_name, 21, VELOR_DB_USER_NAME_LEN),
    VCOL_FILL(51, VELOR_DB_PASSWORD_LEN, "0"),
    VCOL_ZINT(dbinst_record, frequency, 83, 4),
};

// The database types with their keywords, listing names and templates.
struct db_type {
    // Written to the file in two columns, so it has to stay within two digits, and a changed code
    // would orphan the rows already written with it.
    std::int8_t code;
    // Has to be one of the keywords in dbtype_keys of the command tables, or given_type can never
    // find it.
    const char* keyword;
    const char* listed;
    // The record that ADD copies for this type. REMOVE refuses to delete it and MODIFY keeps its
    // type.
    const char* template_name;
};
// The order matters twice: given_type returns the first match, and velor_create_dbinst makes
// templates for the first two entries.
constexpr db_type db_types[] = {
    {10, "oracle", "ORACLE", "A_ORA_DEFAULT"},
    {20, "qsl", "QSL", "A_QSL_DEFAULT"},
    {30, "sybase", "SYBASE", "A_SYB_DEFAULT"},
    {40, "corvetta", "CORVETTA", "A_COR_DEFAULT"},
};

bool is_template(const char* name)
{
    for (const db_type& t : db_types)
        if (std::strcmp(name, t.template_name) == 0) return true;
    return false;
}

// The first /DBTYPE keyword given, in the order of the table; null for none.
const db_type* given_type()
{
    // With both qsl and oracle in the list, oracle is returned, wherever it stood on the command
    // line.
    for (const db_type& t : db_types)
        if (velor_present((std::string("dbtype.") + t.keyword).c_str()) == VELOR_ER_PRESENT) return &t;
    return nullptr;
}

// A password held for a moment: wiped when it goes.
// A clear password: no core dump is made while one is held, and it is
// wiped when it goes.
struct secret {
    // Declared before text and therefore destroyed after it, so dumps stay off until the password
    // has been wiped and its memory released.
    neb_no_core_dumps no_dumps;
    std::string text;
    ~secret() { neb_wipe(text.data(), text.size()); }
};

// The value of /USERNAME or /PASSWORD; given without one, it is asked for
// with the echo off. *given tells whether the qualifier was there at all.
status_code qualifier_value(const char* name, const char* prompt, bool* given, std::string* value)
{
    *given = velor_present(name) == VELOR_ER_PRESENT;
    // An absent qualifier is no failure and leaves value alone; the caller has to look at *given.
    // ADD treats absence as an error, MODIFY as leave unchanged.
    if (!*given) return VELOR_ER_NORMAL;
    bool valued = false;
    *value = setup_value(name, &valued);
    if (valued) return VELOR_ER_NORMAL;
    char answer[VELOR_INPUT_MAX + 1] = {};
    // Typed with the command's locks let go: the caller decides again.
    const status_code st = velor_ask_unlocked([&]() { return velor_get_input(prompt, answer, sizeof answer, 1); });
    // No input counts as an empty answer and not as a failure; check_user then refuses it for a
    // user name.
    if (st != VELOR_ER_NORMAL && st != VELOR_ER_NOINPUT) {
        // The answer may be a password, so the buffer is cleared on this way out as well as on the
        // normal one.
        neb_wipe(answer, sizeof answer);
        return velor_report(VELOR_ER_ABSENT);
    }
    *value = answer;
    neb_wipe(answer, sizeof answer);
    return VELOR_ER_NORMAL;
}

status_code check_user(const std::string& user)
{
    if (user.size() > VELOR_DB_USER_NAME_LEN) return velor_report(SETUP_ER_TOOLONG, "username", VELOR_DB_USER_NAME_LEN);
    // A reader takes the user name up to its first blank.
    if (user.empty() || user.find_first_of(" \t") != std::string::npos) return velor_report(SETUP_ER_INVVALUE, user);
    return VELOR_ER_NORMAL;
}

status_code check_frequency(const std::string& text, std::int32_t* frequency)
{
    char* end = nullptr;
    const long n = std::strtol(text.c_str(), &end, 10);
    // strtol alone would let too much through: the test of *end refuses "60s", the sign tests
    // refuse "+60", and the empty text needs its own test because end then already stands on the
    // final null. A number too large for long comes back as the largest long and fails the upper
    // limit. *frequency is written only after all tests pass, so the caller's value survives a
    // refusal.
    if (text.empty() || *end != '\0' || text[0] == '+' || text[0] == '-' || n < FREQUENCY_MIN || n > FREQUENCY_MAX)
        return velor_report(SETUP_ER_INVVALUE, text);
    *frequency = static_cast<std::int32_t>(n);
    return VELOR_ER_NORMAL;
}

// The template password setting: the first line of the file, which only
// its owner (the user running the program) may read. A missing file means
// no template password.
status_code template_password(secret* password)
{
    std::string path = velor_env[VELOR_ENV_ETC].data();
    // With an empty directory setting no slash is added, which leaves a path relative to the
    // current directory and not one at the root.
    if (!path.empty() && path.back() != '/') path += '/';
    path += TEMPLATE_PASSWORD_FILE;
    // A symbolic link in place of the file is refused. Owner and mode are checked below on this
    // open descriptor, so the file tested is the file read.
    velor_io::unique_fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) {
        if (errno == ENOENT) return VELOR_ER_NORMAL;
        return velor_report_syserr(VELOR_ER_OPENERR, path);
    }
    struct stat st {};
    // Room for a password of full length, one byte more to show that a line is too long, and the
    // closing null.
    char buffer[VELOR_DB_PASSWORD_LEN + 2] = {};
    status_code result = VELOR_ER_NORMAL;
    if (::fstat(fd.get(), &st) != 0) {
        velor_type_syserr_message(VELOR_ER_STATERR, path);
        result = VELOR_ER_STATERR;
    } else if (st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
        // The mask 077 covers the bits of group and others: 0600 and 0400 pass, while 0640 leaves
        // 040 and is refused.
        velor_type_error_message(SETUP_ER_TPWOWNER, path);
        result = VELOR_ER_OPENERR;
    } else {
        const ssize_t n = velor_io::read_exact(fd.get(), buffer, sizeof buffer - 1);
        if (n < 0) {
            velor_type_syserr_message(VELOR_ER_READERR, path);
            result = VELOR_ER_READERR;
        } else {
            password->text.assign(buffer, static_cast<std::size_t>(n));
            // A file without a newline is taken whole, as far as it was read.
            const std::size_t eol = password->text.find('\n');
            if (eol != std::string::npos) password->text.resize(eol);
            // Can only be true when the first VELOR_DB_PASSWORD_LEN + 1 bytes hold no newline. A
            // password of exactly the limit followed by a newline is cut to size above and passes.
            if (password->text.size() > VELOR_DB_PASSWORD_LEN) {
                velor_type_error_message(SETUP_ER_TPWLONG, path, VELOR_DB_PASSWORD_LEN);
                result = VELOR_ER_READERR;
            }
        }
    }
    // Every branch above sets result and does not return, so that the buffer is wiped in each
    // case.
    neb_wipe(buffer, sizeof buffer);
    return result;
}

status_code seek_start() { return velor_lseek(dbinst_fildes, 0, SEEK_SET, nullptr, VELOR_FID_DBINST); }

// The instance's name as a file name of the password store: names read
// back from the file are checked as typed ones are.
status_code store_for(const char* instance, const std::string& password)
{
    if (!neb_instance_name_valid(instance)) return velor_report(SETUP_ER_INVVALUE, instance);
    return neb_store_password(instance, password);
}

}  // namespace

const velor_columns::layout dbinst_layout{dbinst_columns, DBINST_RECORD_LENGTH};

status_code velor_write_dbinst(int fd, const dbinst_record* rec, int mode)
{
    return velor_write_locked(fd, velor_records::format(rec, dbinst_layout), mode, DBINST_FILE, true);
}

status_code velor_rewrite_dbinst(int fd, const dbinst_record* rec)
{
    // Goes back over the record just read, so this may only follow a read that left the descriptor
    // directly behind that record. The length is cast before the minus sign to keep the negation
    // signed.
    if (velor_lseek(fd, -static_cast<off_t>(DBINST_RECORD_LENGTH), SEEK_CUR, nullptr, 0) != VELOR_ER_NORMAL) {
        return velor_report_syserr(VELOR_ER_POSERR, DBINST_FILE);
    }
    return velor_write_dbinst(fd, rec, VELOR_MODE_IN_PLACE);
}

status_code velor_read_dbinst(int fd, dbinst_record* rec)
{
    std::string line;
    // Loops until a live row, the end of the file or a failure. The row is parsed into a local, so
    // *rec is changed only on success.
    for (;;) {
        // Damage is named here, so that no caller fails without a word.
        status_code st = velor_records::read_line(fd, line, DBINST_RECORD_LENGTH, true);
        if (st == VELOR_ER_READERR) return velor_report_damage(fd, DBINST_FILE, DBINST_RECORD_LENGTH);
        if (st != VELOR_ER_NORMAL) return st;
        dbinst_record row{};
        // A record has to end in a bare newline. One with a carriage return before it is treated
        // as damage even when its columns parse.
        if (velor_records::parse(&row, dbinst_layout, line) != VELOR_ER_NORMAL || line.back() != '\n' ||
            line[line.size() - 2] == '\r') {
            velor_io::damaged_record();
            return velor_report_damage(fd, DBINST_FILE, DBINST_RECORD_LENGTH);
        }
        // REMOVE only flags a row, so deleted ones stay in the file and are passed over here for
        // every scan alike.
        if (row.deleted != 0) continue;
        *rec = row;
        return VELOR_ER_NORMAL;
    }
}

// rec is both the key and the result: the caller fills the fields that mode compares, and the
// first matching row then overwrites the whole record. The search always starts at the top of the
// file and moves the descriptor.
status_code velor_read_eq_dbinst(int fd, dbinst_record* rec, int mode)
{
    status_code st = velor_lseek(fd, 0, SEEK_SET, nullptr, VELOR_FID_DBINST);
    if (st != VELOR_ER_NORMAL) return st;
    dbinst_record row{};
    while ((st = velor_read_dbinst(fd, &row)) == VELOR_ER_NORMAL) {
        const bool type = row.db_type == rec->db_type;
        const bool name = std::strcmp(row.instance_name, rec->instance_name) == 0;
        const bool user = std::strcmp(row.user_name, rec->user_name) == 0;
        bool match = false;
        switch (mode) {
        case DBINST_BY_TYPE: match = type; break;
        case DBINST_BY_NAME: match = name; break;
        case DBINST_BY_USER: match = user; break;
        case DBINST_BY_TYPE_NAME: match = type && name; break;
        case DBINST_BY_TYPE_NAME_USER: match = type && name && user; break;
        case DBINST_BY_NAME_USER: match = name && user; break;
        // An unknown mode matches nothing, so the search ends as not found.
        default: break;
        }
        if (match) {
            *rec = row;
            return VELOR_ER_NORMAL;
        }
    }
    // Reaching the end means there is no such record, which is kept apart from a failed read. ADD
    // relies on this to tell a free name from a damaged file.
    return st == VELOR_ER_EOF ? VELOR_ER_RNF : st;
}

status_code velor_create_dbinst()
{
    secret password;
    // Read before the file is created, so a password file that is refused leaves no new instance
    // file behind.
    status_code st = template_password(&password);
    if (st != VELOR_ER_NORMAL) {
        return velor_report(VELOR_ER_CREATE, DBINST_FILE);
    }
    // Set only inside the callback, so it later tells a file that could not be opened from one
    // that could not be filled.
    bool opened = false;
    st = setup_create_file(VELOR_FID_DBINST_NOCHECK, DBINST_FILE, [&](int fd) {
        opened = true;
        status_code wst = VELOR_ER_NORMAL;
        std::string content;
        // Only the first two types get a template here, so an ADD for sybase or corvetta is
        // refused until the file holds a template for it.
        for (const db_type& t : {db_types[0], db_types[1]}) {
            dbinst_record rec{};
            rec.version = DBINST_VERSION;
            rec.db_type = t.code;
            velor_copy_text(rec.instance_name, t.template_name);
            velor_copy_text(rec.user_name, "default");
            rec.frequency = 60;
            velor_columns::append_line(content, &rec, dbinst_layout);
            // Without a template password the templates have none to keep.
            if (wst == VELOR_ER_NORMAL && !password.text.empty())
                wst = neb_store_password(t.template_name, password.text);
        }
        // Both records go out in one write, and only after the passwords are stored; a store that
        // fails leaves no template line written.
        if (wst == VELOR_ER_NORMAL) wst = velor_write_locked(fd, content, VELOR_MODE_APPEND, DBINST_FILE, true);
        return wst;
    });
    if (st == VELOR_ER_NORMAL || !opened) return st;  // an open failure is printed as CREATE
    velor_type_error_message(VELOR_ER_CREATE, DBINST_FILE);
    return VELOR_ER_CREATE;
}

// Checks the name, decides from the file, asks for missing values, decides again if the locks were
// let go meanwhile, and only then stores the password and appends the record.
status_code setup_add_dbinst()
{
    bool named = false;
    const std::string name = setup_value("instance_name", &named);
    if (!named || name.empty()) return velor_report(VELOR_ER_ABSENT);
    if (name.size() > VELOR_INSTANCE_NAME_LEN)
        return velor_report(SETUP_ER_TOOLONG, "instance name", VELOR_INSTANCE_NAME_LEN);
    if (!neb_instance_name_valid(name) || name.find_first_of(" \t") != std::string::npos)
        return velor_report(SETUP_ER_INVVALUE, name);

    const db_type* type = nullptr;
    dbinst_record rec{};
    // The name is free and the type's template is read here, and again
    // when a value was asked for with the locks let go.
    const auto decide = [&]() -> status_code {
        // A separate record for the lookup, because a match would overwrite whatever is passed in.
        dbinst_record probe{};
        velor_copy_text(probe.instance_name, name);
        status_code found = velor_read_eq_dbinst(dbinst_fildes, &probe, DBINST_BY_NAME);
        if (found == VELOR_ER_NORMAL) {
            return velor_report(SETUP_ER_EXISTS, "db instance");
        }
        if (found != VELOR_ER_RNF) return found;

        type = given_type();
        if (!type) {
            return velor_report(SETUP_ER_INVDBTYPE);
        }
        // Cleared because decide may run twice, and the second run must not keep anything from the
        // first.
        rec = dbinst_record{};
        rec.db_type = type->code;
        velor_copy_text(rec.instance_name, type->template_name);
        found = velor_read_eq_dbinst(dbinst_fildes, &rec, DBINST_BY_TYPE_NAME);
        if (found == VELOR_ER_RNF) {
            return velor_report(SETUP_ER_NEXDEF, type->template_name);
        }
        if (found != VELOR_ER_NORMAL) return found;
        // rec is now the template's row under the new name. Version and type carry over from it,
        // and so does the frequency unless /FREQUENCY replaces it.
        velor_copy_text(rec.instance_name, name);
        return VELOR_ER_NORMAL;
    };
    // Taken before the first decision. A different value later means the locks were let go in
    // between, and that what was read may no longer hold.
    const unsigned decided_under = velor_locks_let_go();
    status_code st = decide();
    if (st != VELOR_ER_NORMAL) return st;

    bool given = false;
    std::string user;
    if ((st = qualifier_value("add.username", "Username:", &given, &user)) != VELOR_ER_NORMAL) return st;
    // ADD insists on both /USERNAME and /PASSWORD; neither is inherited from the template.
    if (!given) return velor_report(VELOR_ER_ABSENT);
    if ((st = check_user(user)) != VELOR_ER_NORMAL) return st;
    secret password;
    if ((st = qualifier_value("add.password", "Password:", &given, &password.text)) != VELOR_ER_NORMAL) return st;
    if (!given) return velor_report(VELOR_ER_ABSENT);
    if (password.text.size() > VELOR_DB_PASSWORD_LEN)
        return velor_report(SETUP_ER_TOOLONG, "password", VELOR_DB_PASSWORD_LEN);
    // While a value was being typed, another process may have added the same name or changed the
    // template. This has to come before the user name and frequency are put in, since decide fills
    // rec from scratch.
    if (velor_locks_let_go() != decided_under && (st = decide()) != VELOR_ER_NORMAL) return st;
    velor_copy_text(rec.user_name, user);
    bool frequency_given = false;
    const std::string frequency = setup_value("add.frequency", &frequency_given);
    if (frequency_given && (st = check_frequency(frequency, &rec.frequency)) != VELOR_ER_NORMAL) return st;

    if ((st = store_for(rec.instance_name, password.text)) != VELOR_ER_NORMAL) return st;
    if ((st = velor_write_dbinst(dbinst_fildes, &rec, VELOR_MODE_APPEND)) != VELOR_ER_NORMAL) return st;
    return velor_report(SETUP_ER_ADDED, "instance");
}

status_code setup_modify_dbinst()
{
    bool named = false;
    const std::string pattern = setup_value("instance_name", &named);
    if (!named || pattern.empty()) return velor_report(VELOR_ER_ABSENT);
    if (pattern.size() > VELOR_INSTANCE_NAME_LEN)
        return velor_report(SETUP_ER_TOOLONG, "instance name", VELOR_INSTANCE_NAME_LEN);
    // True only when the template is named outright. A wildcard that reaches a template is handled
    // row by row in the scan.
    const bool protected_name = is_template(pattern.c_str());
    bool ask = setup_confirmation_wanted("modify", pattern.c_str());
    status_code st = seek_start();
    if (st != VELOR_ER_NORMAL) return st;

    const db_type* type = given_type();
    if (type && protected_name) {
        return velor_report(SETUP_ER_NOMODFIELD, "dbtype");
    }
    bool user_given = false, password_given = false, frequency_given = false;
    std::string user;
    secret password;
    // Values are asked for once, before the scan, and every matching record gets the same ones.
    if ((st = qualifier_value("modify.username", "Username:", &user_given, &user)) != VELOR_ER_NORMAL) return st;
    if (user_given && (st = check_user(user)) != VELOR_ER_NORMAL) return st;
    if ((st = qualifier_value("modify.password", "Password:", &password_given, &password.text)) != VELOR_ER_NORMAL)
        return st;
    if (password_given && password.text.size() > VELOR_DB_PASSWORD_LEN)
        return velor_report(SETUP_ER_TOOLONG, "password", VELOR_DB_PASSWORD_LEN);
    std::int32_t frequency = 0;
    const std::string frequency_text = setup_value("modify.frequency", &frequency_given);
    if (frequency_given && (st = check_frequency(frequency_text, &frequency)) != VELOR_ER_NORMAL) return st;
    // A question above may have let the locks go and the file may have been opened anew, so the
    // scan starts from a fresh rewind.
    if ((st = seek_start()) != VELOR_ER_NORMAL) return st;

    // matched counts rows that fit the pattern, changed those really rewritten; rows that were
    // declined make the difference.
    int matched = 0, changed = 0;
    bool stop = false, left = false;
    status_code failure = VELOR_ER_NORMAL;
    dbinst_record r{};
    // stop is tested first, so after QUIT nothing more is read and st keeps the status of the last
    // good read.
    while (!stop && (st = velor_read_dbinst(dbinst_fildes, &r)) == VELOR_ER_NORMAL) {
        if (!velor_match_pattern(pattern.c_str(), r.instance_name)) continue;
        ++matched;
        if (!setup_confirmed(&ask, {&dbinst_fildes, DBINST_FILE, DBINST_RECORD_LENGTH}, r.instance_name,
                             VELOR_LABEL_MODIFY, "Modify", &stop, &left, &failure))
            continue;
        // The password first: a store that fails leaves the record as it was.
        if (password_given && (st = store_for(r.instance_name, password.text)) != VELOR_ER_NORMAL) return st;
        // A template keeps its type, whatever pattern reached it.
        if (type && !is_template(r.instance_name)) r.db_type = type->code;
        if (user_given) velor_copy_text(r.user_name, user);
        if (frequency_given) r.frequency = frequency;
        if ((st = velor_rewrite_dbinst(dbinst_fildes, &r)) != VELOR_ER_NORMAL) return st;
        ++changed;
    }
    if (failure != VELOR_ER_NORMAL) return failure;
    // After a stop the scan ended early on purpose. In the other case only the end of the file is
    // a proper finish.
    if (!stop && st != VELOR_ER_EOF) {
        return velor_report(st, DBINST_FILE);
    }
    // A pattern that fits nothing gives this message and the next one; when rows matched but all
    // were declined, only the next one is printed.
    if (matched == 0) velor_type_error_message(SETUP_ER_RECNOTFND, "dbinst");
    if (changed == 0) {
        return velor_report(SETUP_ER_NONEMODIFIED, "dbinst");
    }
    velor_type_error_message(SETUP_ER_MODIFIED, changed, changed == 1 ? "dbinst record" : "dbinst records");
    // The count is printed either way, but a record skipped because it changed during its question
    // turns the status into VELOR_ER_RECCHANGED.
    return left ? VELOR_ER_RECCHANGED : SETUP_ER_MODIFIED;
}

status_code setup_remove_dbinst()
{
    bool named = false;
    const std::string pattern = setup_value("instance_name", &named);
    if (!named || pattern.empty()) return velor_report(VELOR_ER_ABSENT);
    if (pattern.size() > VELOR_INSTANCE_NAME_LEN)
        return velor_report(SETUP_ER_TOOLONG, "instance name", VELOR_INSTANCE_NAME_LEN);
    bool ask = setup_confirmation_wanted("remove", pattern.c_str());
    // A template named outright is refused with a message. One that a wildcard reaches is silently
    // passed over in the scan and does not count as matched.
    for (const char* name : {"A_ORA_DEFAULT", "A_QSL_DEFAULT", "A_COR_DEFAULT", "A_SYB_DEFAULT"}) {
        if (pattern == name) {
            return velor_report(SETUP_ER_ATTREMDEF, name);
        }
    }
    status_code st = seek_start();
    if (st != VELOR_ER_NORMAL) return st;

    int matched = 0, removed = 0;
    bool stop = false, left = false;
    status_code failure = VELOR_ER_NORMAL;
    dbinst_record r{};
    while (!stop && (st = velor_read_dbinst(dbinst_fildes, &r)) == VELOR_ER_NORMAL) {
        if (r.instance_name[0] == '\0' || is_template(r.instance_name) ||
            !velor_match_pattern(pattern.c_str(), r.instance_name))
            continue;
        ++matched;
        if (!setup_confirmed(&ask, {&dbinst_fildes, DBINST_FILE, DBINST_RECORD_LENGTH}, r.instance_name,
                             VELOR_LABEL_DELETE, "Delete", &stop, &left, &failure))
            continue;
        // The row is flagged where it stands, so no other record moves and the scan can go on from
        // the same position.
        r.deleted = 1;
        // The record goes first and its password second, the reverse of ADD: if this write fails,
        // the instance is still there and so is its password.
        if ((st = velor_rewrite_dbinst(dbinst_fildes, &r)) != VELOR_ER_NORMAL) return st;
        // The instance's password goes with its record.
        if ((st = neb_remove_password(r.instance_name)) != VELOR_ER_NORMAL) return st;
        ++removed;
    }
    if (failure != VELOR_ER_NORMAL) return failure;
    // As in MODIFY, an early stop is not mistaken for a read failure.
    if (!stop && st != VELOR_ER_EOF) {
        return velor_report(st, DBINST_FILE);
    }
    if (matched == 0) velor_type_error_message(SETUP_ER_RECNOTFND, "dbinst");
    if (removed == 0) {
        return velor_report(SETUP_ER_NONEREMOVED, "dbinst");
    }
    velor_type_error_message(SETUP_ER_REMOVED, removed, removed == 1 ? "dbinst record" : "dbinst records");
    return left ? VELOR_ER_RECCHANGED : SETUP_ER_REMOVED;
}

namespace {

// One line of the instance listing: 79 columns, blank filled.
std::string listing_line(const std::string& type, const std::string& instance, const std::string& user,
                         const std::string& frequency)
{
    // The four fields fill the line exactly: 11 + 17 + 32 + 19 = 79, each starting where the one
    // before ends.
    std::string line(79, ' ');
    velor_columns::put_text(line, 0, 11, type);
    velor_columns::put_text(line, 11, 17, instance);
    velor_columns::put_text(line, 28, 32, user);
    velor_columns::put_text(line, 60, 19, frequency);
    return line + "\n";
}

}  // namespace

status_code setup_report_dbinst()
{
    velor_listing listing;
    status_code st = listing.start(setup_listing_plan("A_dbinst.lis", setup_listing_kind::plain));
    if (st != VELOR_ER_NORMAL) return st;
    if ((st = seek_start()) != VELOR_ER_NORMAL) return st;
    FILE* out = listing.out();
    int rows = 0;
    dbinst_record r{};
    while ((st = velor_read_dbinst(dbinst_fildes, &r)) == VELOR_ER_NORMAL) {
        if (r.instance_name[0] == '\0') continue;
        // The heading waits for the first row, so an empty file gives no bare heading. In a
        // listing to a file each later instance starts on a new page.
        if (rows == 0) {
            std::fputs("\n", out);
            std::fputs(listing_line("DB Type", "Instance", "Username", "Frequency (sec)").c_str(), out);
            std::fprintf(out, "%s\n", std::string(79, '-').c_str());
        } else if (listing.to_file()) {
            std::fputs("\f", out);
        }
        // A code that is not in db_types is listed under this text and does not stop the report.
        const char* listed = "** unknown **";
        for (const db_type& t : db_types)
            if (t.code == r.db_type) listed = t.listed;
        std::string frequency = std::to_string(r.frequency);
        // Text over five characters is cut to three and a bar, so 123456 would print as 123|; the
        // highest allowed value, 9999, prints whole.
        if (frequency.size() > 5) frequency = frequency.substr(0, 3) + "|";
        std::fputs(listing_line(listed, r.instance_name, r.user_name, frequency).c_str(), out);
        ++rows;
    }
    if (st != VELOR_ER_EOF) {
        return velor_report(st, DBINST_FILE);
    }
    // An empty file is no failure: the message is printed, the listing is still finished, and the
    // status is that of the finish.
    if (rows == 0) velor_type_error_message(SETUP_ER_RECNOTFND, "db instance");
    if ((st = velor_finish_unlocked(&listing)) != VELOR_ER_NORMAL) return st;
    return VELOR_ER_NORMAL;
}
