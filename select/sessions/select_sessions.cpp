#include "select_sessions.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <new>
#include "select_messages.h"
#include "select_text.h"
#include "velor/job_types.h"

namespace {

// Released records, and terminal nodes that have left the table (their
// stacks empty), for the next ones. A record released while the program's
// static objects are destroyed (the table's among them) is freed at once.
bool spares_open = true;
struct spare_store {
    std::vector<std::unique_ptr<select_proc_info_struct>> records;
    hash_bucket nodes;
    ~spare_store() { spares_open = false; }
};
spare_store spares;
std::vector<std::unique_ptr<select_proc_info_struct>>& spare_records = spares.records;
hash_bucket& spare_nodes = spares.nodes;

// Terminals of display sessions in the table ("console" and the users'
// "X:" terminals). Every process record asks for its user's display
// entries, which most tables do not hold: with none there, the answer is
// known without a walk of the bucket.
int display_terminals = 0;

bool is_display_terminal(std::string_view terminal) { return terminal == "console" || terminal.substr(0, 2) == "X:"; }

}  // namespace

std::array<hash_bucket, SELECT_HASH_BUCKETS> hash_table;

namespace {

// A violated precondition of the table operations: the caller's state is
// inconsistent, so the operation refuses and says why.
void internal_error(const char* operation, const char* condition, std::string_view terminal)
{
    std::fflush(stdout);
    std::fprintf(stderr, "%s: internal error, %s (terminal %.*s)\n", operation, condition,
                 static_cast<int>(terminal.size()), terminal.data());
    std::fflush(stderr);
}

std::string_view key_of(std::string_view terminal)
{
    return select_cut<sizeof(select_proc_info_struct::terminal)>(terminal);
}

hash_bucket& bucket_of(std::string_view terminal) { return hash_table[hash(key_of(terminal))]; }

// Whether a terminal field holds exactly key (cut to the field's text
// width): its first key.size() bytes are the key, with no NUL among them,
// and the field's text ends there. Buckets hold many terminals, mostly of
// one pattern ("pts/12", "pts/17"): the bytes are compared from the end,
// where such names differ, and only a field whose bytes match is measured.
bool holds_terminal(const terminal_name_field& field, std::string_view key)
{
    const std::size_t n = key.size();
    if (field[n] != '\0') return false;
    for (std::size_t i = n; i-- > 0;)
        if (field[i] != key[i]) return false;
    return strnlen(field, n) == n;
}

hash_bucket::iterator find_node(std::string_view terminal, hash_bucket& bucket)
{
    const std::string_view key = key_of(terminal);
    for (auto it = bucket.begin(); it != bucket.end(); ++it) {
        const select_proc_info_struct* top = it->first_proc_info();
        if (top && holds_terminal(top->terminal, key)) return it;
    }
    return bucket.end();
}

void release_lists(select_proc_info_struct* record)
{
    record->user_stats.clear();
    record->image_sum_stats.clear();
    record->user_audit_shifts.clear();
    record->image_audit_shifts.clear();
    record->saved_odb_stats.reset();
    record->saved_qsl_stats.reset();
    record->next_su = nullptr;
    record->next_win = nullptr;
    record->node = nullptr;
}

// A spare record as a new one is, its lists keeping their storage.
void renew(select_proc_info_struct* record)
{
    shift_list user_stats = std::move(record->user_stats);
    shift_list image_sum_stats = std::move(record->image_sum_stats);
    audit_shift_list user_audit_shifts = std::move(record->user_audit_shifts);
    audit_shift_list image_audit_shifts = std::move(record->image_audit_shifts);
    *record = select_proc_info_struct{};
    user_stats.clear();
    image_sum_stats.clear();
    user_audit_shifts.clear();
    image_audit_shifts.clear();
    record->user_stats = std::move(user_stats);
    record->image_sum_stats = std::move(image_sum_stats);
    record->user_audit_shifts = std::move(user_audit_shifts);
    record->image_audit_shifts = std::move(image_audit_shifts);
}

}  // namespace

void select_proc_info_release::operator()(select_proc_info_struct* record) const noexcept
{
    std::unique_ptr<select_proc_info_struct> owned(record);
    if (!record || !spares_open) return;
    try {
        spare_records.push_back(std::move(owned));
    } catch (const std::bad_alloc&) {
        // Not kept: the record is freed here.
    }
}

void select_init_proc_info()
{
    for (hash_bucket& bucket : hash_table) bucket.clear();
    spare_nodes.clear();
    display_terminals = 0;
}

select_proc_info_ptr select_new_proc_info()
{
    select_proc_info_ptr record;
    if (!spare_records.empty()) {
        record.reset(spare_records.back().release());
        spare_records.pop_back();
        renew(record.get());
    } else {
        record.reset(new (std::nothrow) select_proc_info_struct);
        if (!record) {
            velor_type_error_message(VELOR_ER_MEMALLOC);
            return nullptr;
        }
    }
    record->job_type = ' ';
    select_init_shift_stats(record->current_stats.data());
    return record;
}

// The bucket of a terminal: s = the sum of the name's bytes (taken unsigned,
// so no name can give a negative sum), then (s * (s mod 53)) mod 256.
int hash(std::string_view terminal)
{
    std::uint64_t s = 0;
    for (const char c : terminal) s += static_cast<unsigned char>(c);
    return static_cast<int>((s * (s % 53)) % SELECT_HASH_BUCKETS);
}

select_proc_info_struct* select_add_proc_info(select_proc_info_ptr record)
{
    if (!record) return nullptr;
    const std::string_view terminal = select_text(record->terminal);
    if (record->username[0] == '\0') {
        internal_error("select_add_proc_info", "a session needs a user name", terminal);
        return nullptr;
    }
    hash_bucket* bucket = &bucket_of(terminal);
    if (find_node(terminal, *bucket) != bucket->end()) {
        internal_error("select_add_proc_info", "terminal already in the table", terminal);
        return nullptr;
    }
    try {
        if (spare_nodes.empty())
            bucket->emplace_front();
        else
            bucket->splice(bucket->begin(), spare_nodes, spare_nodes.begin());
        hash_node& node = bucket->front();
        record->next_su = nullptr;
        record->node = &node;
        node.stack.push_back(std::move(record));
        if (is_display_terminal(terminal)) ++display_terminals;
        return node.first_proc_info();
    } catch (const std::bad_alloc&) {
        if (!bucket->empty() && bucket->front().stack.empty()) bucket->pop_front();
        velor_type_error_message(VELOR_ER_MEMALLOC);
        return nullptr;
    }
}

select_proc_info_struct* select_find_term(std::string_view terminal)
{
    hash_bucket* bucket = &bucket_of(terminal);
    const auto it = find_node(terminal, *bucket);
    return it == bucket->end() ? nullptr : it->first_proc_info();
}

select_proc_info_struct* select_find_user_term(std::string_view username, std::string_view terminal)
{
    if (username.empty() || terminal.empty()) return nullptr;
    if (display_terminals == 0 && is_display_terminal(key_of(terminal))) return nullptr;
    const std::string_view user = select_cut<sizeof(select_proc_info_struct::username)>(username);
    select_proc_info_struct* found = nullptr;
    for (select_proc_info_struct* r = select_find_term(terminal); r; r = r->next_su)
        if (select_text(r->username) == user) found = r;
    return found;
}

select_proc_info_struct* select_push_su(select_proc_info_struct* main_record, select_proc_info_ptr record)
{
    if (!main_record || !record || !main_record->node) return nullptr;
    const std::string_view terminal = select_text(main_record->terminal);
    if (select_text(record->terminal) != terminal) {
        internal_error("select_push_su", "records of different terminals", terminal);
        return nullptr;
    }
    if (record->username[0] == '\0' || select_text(record->username) == select_text(main_record->username)) {
        internal_error("select_push_su", "an su needs another user", terminal);
        return nullptr;
    }
    hash_node* node = main_record->node;
    try {
        record->next_su = node->first_proc_info();
        record->node = node;
        node->stack.push_back(std::move(record));
    } catch (const std::bad_alloc&) {
        velor_type_error_message(VELOR_ER_MEMALLOC);
        return nullptr;
    }
    return node->first_proc_info();
}

bool select_pop_su(select_proc_info_struct* record)
{
    if (!record || !record->node) return false;
    hash_node* node = record->node;
    const std::string_view terminal = select_text(record->terminal);
    if (node->first_proc_info() != record || node->stack.size() < 2) {
        internal_error("select_pop_su", "not the top of a stack of two or more", terminal);
        return false;
    }
    if (record->next_win) {
        internal_error("select_pop_su", "the record is still in a window ring", terminal);
        return false;
    }
    select_proc_info_ptr owned = std::move(node->stack.back());
    node->stack.pop_back();
    release_lists(owned.get());
    return true;
}

void select_delete_term(std::string_view terminal)
{
    hash_bucket* bucket = &bucket_of(terminal);
    const auto it = find_node(terminal, *bucket);
    if (it == bucket->end()) {
        select_debug_print("******* %.*s not found in the tree ...\n", static_cast<int>(terminal.size()),
                           terminal.data());
        return;
    }
    if (it->stack.size() != 1 || it->stack.back()->next_win) {
        internal_error("select_delete_term", "the stack must hold one record outside any ring", terminal);
        return;
    }
    release_lists(it->stack.back().get());
    it->stack.clear();
    spare_nodes.splice(spare_nodes.begin(), *bucket, it);
    if (is_display_terminal(key_of(terminal))) --display_terminals;
}

int select_count_proc_info()
{
    int n = 0;
    for (const hash_bucket& bucket : hash_table)
        for (const hash_node& node : bucket) n += static_cast<int>(node.stack.size());
    return n;
}

void select_dump_all_proc_info()
{
    static const char stars[] = "************************";
    bool first = true;
    for (int slot = 0; slot < SELECT_HASH_BUCKETS; ++slot) {
        for (const hash_node& node : hash_table[slot]) {
            if (first) {
                select_debug_print(
                    "\n********************* Process Information Tree (hash = %d) *********************\n\n",
                    SELECT_HASH_BUCKETS);
                first = false;
            }
            const auto address = static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(node.first_proc_info()));
            select_debug_print("%s V Slot %2d - Address %8X V %s", stars, slot, address, stars);
            for (const select_proc_info_struct* r = node.first_proc_info(); r; r = r->next_su) {
                if (r != node.first_proc_info()) select_debug_print("\nNext su:");
                select_debug_print("\n");
                select_dump_proc_info(r);
            }
            select_debug_print("%s ^ Slot %2d - Address %8X ^ %s\n", stars, slot, address, stars);
        }
    }
}

namespace {

void violation(const char* condition, const select_proc_info_struct* r)
{
    select_debug_print("verify_windows: check failed: %s (terminal %s, user %s)\n", condition, r ? r->terminal : "",
                       r ? r->username : "");
}

bool is_background(const select_proc_info_struct* r) { return std::strcmp(r->terminal, "BACKGROUND") == 0; }

}  // namespace

int select_verify_windows()
{
    for (int slot = 0; slot < SELECT_HASH_BUCKETS; ++slot) {
        for (const hash_node& node : hash_table[slot]) {
            if (node.stack.empty()) violation("stack != empty", nullptr);
            for (const select_proc_info_struct* r = node.first_proc_info(); r; r = r->next_su) {
                if (is_background(r)) violation("terminal != BACKGROUND", r);
                if (r->username[0] == '\0') violation("username != empty", r);
                if (r->terminal[0] == '\0' && !velor_job_type_has(r->job_type, VELOR_JT_DATABASE))
                    violation("terminal != empty", r);
                if (!r->next_win) continue;
                if (r->next_win == r) {
                    violation("next_win != self", r);
                    continue;
                }
                int loops = 0;
                for (const select_proc_info_struct* m = r->next_win; m && m != r; m = m->next_win) {
                    if (++loops >= 30) {
                        select_dump_all_proc_info();
                        violation("loops < 30", r);
                        break;
                    }
                    if (is_background(m)) violation("member terminal != BACKGROUND", m);
                    if (!m->next_win) {
                        violation("member next_win != NULL", m);
                        break;
                    }
                    if (m->next_win == m) {
                        violation("member next_win != member", m);
                        break;
                    }
                    if (m->next_win != r && is_background(m->next_win))
                        violation("member next_win terminal != BACKGROUND", m->next_win);
                    if (m->next_win->terminal[0] == '\0') violation("member next_win terminal != empty", m->next_win);
                }
            }
        }
    }
    return SELECT_HASH_BUCKETS;
}
