#include "select_output.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <string>
#include <vector>
#include <unistd.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include "select_counters.h"
#include "select_file_state.h"
#include "select_output_state.h"
#include "select_run_context.h"
#include "select_last_proj.h"
#include "select_maps.h"
#include "select_messages.h"
#include "select_refusals.h"
#include "select_text.h"
#include "velor/audit.h"
#include "velor/columns.h"
#include "velor/datafile.h"
#include "velor/fields.h"
#include "velor/job_types.h"
#include "velor/setup.h"
#include "velor/statistics.h"

namespace {

// Bytes of added records held before they are written: one small buffer,
// reused. (One buffer for all of a run's accounts cost more in fresh pages
// than the writes it saved.)
constexpr std::size_t UNWRITTEN_LIMIT = 64u << 10;

bool build_uaf_tables(select_run_context& run)
{
    if (run.output->uaf_table.built) return run.output->uaf_table.usable;
    run.output->uaf_table.built = true;
    if (run.files->uaf_fildes < 0 || ::lseek(run.files->uaf_fildes, 0, SEEK_SET) < 0) return false;
    for (;;) {
        const off_t at = ::lseek(run.files->uaf_fildes, 0, SEEK_CUR);
        if (at < 0) return false;
        uaf_record rec{};
        const status_code st = velor_read_uaf(run.files->uaf_fildes, &rec);
        if (st == VELOR_ER_EOF) break;
        if (st != VELOR_ER_NORMAL) return false;
        if (rec.node[0] != '\0') continue;
        if (rec.user[0] != '\0')
            run.output->uaf_table.users.try_emplace(std::string(velor_field_view(rec.user)), at);
        else if (rec.project[0] != '\0')
            run.output->uaf_table.projects.try_emplace(std::string(velor_field_view(rec.project)), at);
    }
    run.output->uaf_table.usable = true;
    return true;
}

// The record of a name the file held when the run began: true when found
// there (rec holds it).
bool table_record(select_run_context& run, bool project, std::string_view name, uaf_record* rec)
{
    const auto& at = project ? run.output->uaf_table.projects : run.output->uaf_table.users;
    const auto it = at.find(name);
    if (it == at.end() || ::lseek(run.files->uaf_fildes, it->second, SEEK_SET) < 0) return false;
    uaf_record found{};
    if (velor_read_uaf(run.files->uaf_fildes, &found) != VELOR_ER_NORMAL) return false;
    if ((project ? velor_field_view(found.project) : velor_field_view(found.user)) != name || found.node[0] != '\0')
        return false;
    *rec = found;
    return true;
}

// The master DEFAULT record of the kind, read from the file the first time
// the tables find it; null while they cannot.
const uaf_record* default_record(select_run_context& run, bool project)
{
    std::optional<uaf_record>& known =
        project ? run.output->uaf_table.default_project : run.output->uaf_table.default_user;
    if (!known) {
        uaf_record found{};
        if (!table_record(run, project, "DEFAULT", &found)) return nullptr;
        known = found;
    }
    return &*known;
}

// The record of name made from the master DEFAULT record, as the
// library's look-up makes it.
uaf_record default_copy(const uaf_record& master, bool project, std::string_view name)
{
    uaf_record copy = master;
    if (project)
        velor_copy_text(copy.project, name);
    else
        velor_copy_text(copy.user, name);
    copy.node[0] = '\0';
    return copy;
}

// The look-up with the DEFAULT copy and the add (add == 1) of the library,
// answered from the tables: the same record, status and appended record.
status_code uaf_lookup(select_run_context& run, bool project, uaf_record* rec, int add, bool* added)
{
    *added = false;
    const auto library = [&] {
        // The library reads the file: what the run added must be in it.
        if (const status_code st = select_write_added_accounts(run); st != VELOR_ER_NORMAL) return st;
        if (project) return velor_get_uaf_project(run.files->uaf_fildes, rec, add);
        return velor_lookup_uaf_user(run.files->uaf_fildes, rec, add, added);
    };
    if (rec->node[0] != '\0' || !build_uaf_tables(run)) return library();
    const std::string name(project ? velor_field_view(rec->project) : velor_field_view(rec->user));
    auto& added_names = project ? run.output->uaf_table.added_projects : run.output->uaf_table.added_users;
    const uaf_record* master = nullptr;
    if (added_names.contains(name) && (master = default_record(run, project)) != nullptr) {
        *rec = default_copy(*master, project, name);  // as added, without the stamps it was written with
        return VELOR_ER_NORMAL;
    }
    uaf_record found{};
    if (table_record(run, project, name, &found)) {
        *rec = found;
        return VELOR_ER_NORMAL;
    }
    if ((master = default_record(run, project)) == nullptr) return library();
    const uaf_record copy = default_copy(*master, project, name);
    status_code st = VELOR_ER_NORMAL;
    if (add == 1) {
        if (run.output->uaf_table.unwritten.capacity() < UNWRITTEN_LIMIT)
            run.output->uaf_table.unwritten.reserve(UNWRITTEN_LIMIT + UAF_USER_RECORD_LENGTH);
        if ((st = velor_format_added_uaf(&copy, &run.output->uaf_table.unwritten)) != VELOR_ER_NORMAL) return st;
        if (run.output->uaf_table.unwritten.size() >= UNWRITTEN_LIMIT &&
            (st = select_write_added_accounts(run)) != VELOR_ER_NORMAL)
            return st;
        *added = true;
        added_names.insert(name);
        st = project ? VELOR_ER_ADDEDPROJ : VELOR_ER_NORMAL;
    } else if (project) {
        *rec = copy;
        return VELOR_ER_NOADDPROJ;
    }
    *rec = copy;
    return st;
}

const char* project_of_job_type(const select_proc_info_struct& s, const uaf_user_record& user, bool* has_own)
{
    *has_own = true;
    switch (s.job_type) {
    case 'B': return user.batch_project;
    case 'D': return user.qsl_project;
    case 'G': return user.background_project;
    case 'I': return user.inter_project;
    case 'O': return user.oracle_project;
    case 'P': return user.print_project;
    case 'S': return std::strcmp(s.terminal, "BACKGROUND") == 0 ? user.background_project : user.inter_project;
    default: *has_own = false; return "";
    }
}

#if defined(__SSE2__)
// Slots k to k + 3 of add_exactly at once: each lane widens the float, adds
// it to its sum (the float first, as the single slot's addition has it) and
// rounds the sum back into out, the operations of one slot alone on the
// same types.
[[gnu::always_inline]] inline void add_exactly_quad(const float* counters, double* sums, float* out, int k)
{
    const __m128 pieces = _mm_loadu_ps(counters + k);
    const __m128d low = _mm_add_pd(_mm_cvtps_pd(pieces), _mm_loadu_pd(sums + k));
    const __m128d high = _mm_add_pd(_mm_cvtps_pd(_mm_movehl_ps(pieces, pieces)), _mm_loadu_pd(sums + k + 2));
    _mm_storeu_pd(sums + k, low);
    _mm_storeu_pd(sums + k + 2, high);
    _mm_storeu_ps(out + k, _mm_movelh_ps(_mm_cvtpd_ps(low), _mm_cvtpd_ps(high)));
}
[[gnu::always_inline]] inline void add_exactly_quad(float* counters, double* sums, int k)
{
    add_exactly_quad(counters, sums, counters, k);
}
#endif

// Whether a piece of the type has its whole counter block added.
bool adds_whole_block(char type)
{
    const velor_job_type* jt = velor_job_type_of(type);
    return jt != nullptr && jt->slots >= VELOR_COUNTER_SLOTS;
}

// add_exactly of a piece whose whole block is added (adds_whole_block),
// its sums' floats set in out and its own counters left as they are.
void add_whole_block_into(const statistics_record& rec, std::array<double, VELOR_COUNTER_SLOTS>& sums, float* out)
{
#if defined(__SSE2__)
#pragma GCC unroll 8
    for (int k = 0; k < VELOR_COUNTER_SLOTS; k += 4) add_exactly_quad(rec.counters, sums.data(), out, k);
#else
    for (int k = 0; k < VELOR_COUNTER_SLOTS; ++k) {
        sums[k] += static_cast<double>(rec.counters[k]);
        out[k] = static_cast<float>(sums[k]);
    }
#endif
}

// Adds the piece's counters (the slots of its type's layout; the others
// keep the piece's values) to sums, and sets the piece's floats to them.
void add_exactly(statistics_record* rec, std::array<double, VELOR_COUNTER_SLOTS>& sums)
{
    // velor_stat_counter_slots, without its call.
    const velor_job_type* jt = velor_job_type_of(rec->type);
    const int slots = std::min(jt == nullptr ? 0 : jt->slots, static_cast<int>(VELOR_COUNTER_SLOTS));
    int k = 0;
#if defined(__SSE2__)
    static_assert(VELOR_COUNTER_SLOTS % 4 == 0);
    if (slots == VELOR_COUNTER_SLOTS) {
        // The whole block, the most common layout, without a loop's count.
#pragma GCC unroll 8
        for (; k < VELOR_COUNTER_SLOTS; k += 4) add_exactly_quad(rec->counters, sums.data(), k);
        return;
    }
    // Four or two slots at a time, as the quads above.
    for (; k + 4 <= slots; k += 4) add_exactly_quad(rec->counters, sums.data(), k);
    for (; k + 2 <= slots; k += 2) {
        const __m128d piece =
            _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(rec->counters + k))));
        const __m128d sum = _mm_add_pd(piece, _mm_loadu_pd(sums.data() + k));
        _mm_storeu_pd(sums.data() + k, sum);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(rec->counters + k), _mm_castps_si128(_mm_cvtpd_ps(sum)));
    }
#endif
    for (; k < slots; ++k) {
        sums[k] += static_cast<double>(rec->counters[k]);
        rec->counters[k] = static_cast<float>(sums[k]);
    }
}

// The first piece of a key in the run: adds it to the record of the key in
// the file, or starts a new record, and holds the sum.
bool store_new(select_run_context& run, statistics_record* rec, const stat_index_key& key)
{
    std::array<double, VELOR_COUNTER_SLOTS> sums{};
    statistics_record found = *rec;
    const status_code st = velor_read_eq_statistics(run.files->stat_fildes, &found, VELOR_STAT_FIND_KEY, 0);
    off_t offset = -1;
    if (st == VELOR_ER_NORMAL) {
        off_t after = 0;
        const status_code p = velor_lseek(run.files->stat_fildes, 0, SEEK_CUR, &after, 0);
        if (p != VELOR_ER_NORMAL || after < static_cast<off_t>(VELOR_STAT_RECORD_LEN)) {
            velor_type_syserr_message(VELOR_ER_POSERR, "A_stat.sys");
            return false;
        }
        offset = after - static_cast<off_t>(VELOR_STAT_RECORD_LEN);
        for (int k = 0; k < VELOR_COUNTER_SLOTS; ++k) sums[k] = static_cast<double>(found.counters[k]);
        add_exactly(rec, sums);
        select_debug(run.debug.updates, select_flush::none, "updating stats - dio = %f\n",
                     static_cast<double>(rec->counters[0]));
    } else if (st == VELOR_ER_RNF) {
        add_exactly(rec, sums);
        select_debug(run.debug.updates, select_flush::none, "writing stats - dio = %f\n",
                     static_cast<double>(rec->counters[0]));
    } else {
        velor_type_syserr_message(st, "A_stat.sys");
        return false;
    }
    select_output_state& out = *run.output;
    out.held.push_back(select_held_statistics{*rec, offset, sums, ++out.held_writes});
    out.held_by_key.emplace(key, out.held.size() - 1);
    if (out.piece_user != nullptr) {
        select_key_memo& memo = out.piece_user->memo;
        const std::size_t slot = memo.note(*rec, out.held_generation, out.held.size() - 1, out.piece_names_own);
        if (slot != select_key_memo::npos) memo.written[slot] = out.held.back().written;
    }
    return true;
}

// Adds the piece's record to the run's record of its key: the one met
// earlier in the run, else the one in the file (read once), else a new one.
// False when the writing of the piece must stop.
bool store(select_run_context& run, statistics_record* rec)
{
    select_output_state& out = *run.output;
    select_key_memo* memo = out.piece_user != nullptr ? &out.piece_user->memo : nullptr;
    std::size_t slot =
        memo != nullptr ? memo->find(*rec, out.held_generation, out.piece_names_own) : select_key_memo::npos;
    std::size_t at = 0;
    if (slot != select_key_memo::npos) {
        at = memo->held[slot];
    } else {
        stat_index_key key;  // every byte written by velor_init_stat_index
        velor_init_stat_index(&key, rec);
        const auto known = out.held_by_key.find(key);
        if (known == out.held_by_key.end()) return store_new(run, rec, key);
        at = known->second;
        if (memo != nullptr) slot = memo->note(*rec, out.held_generation, at, out.piece_names_own);
    }
    select_held_statistics& h = out.held[at];
    // Every record here was made by select_update_stats_file from the empty
    // record, with only its identity, shift row and counters set: when the
    // identity is the held one's, the counters are all that differ. (A key
    // is made of the names up to their first blank: another identity may
    // share it, and its record replaces the held one whole.) A whole block
    // is summed straight into the held record's counters: each shift row
    // copies the piece's whole block into the piece record again.
    const bool same = (slot != select_key_memo::npos && memo->written[slot] == h.written) ||
                      select_key_memo::same_fields(h.rec, *rec);
    if (same && adds_whole_block(rec->type)) {
        add_whole_block_into(*rec, h.sums, h.rec.counters);
        select_debug(run.debug.updates, select_flush::none, "updating stats - dio = %f\n",
                     static_cast<double>(h.rec.counters[0]));
    } else {
        add_exactly(rec, h.sums);
        select_debug(run.debug.updates, select_flush::none, "updating stats - dio = %f\n",
                     static_cast<double>(rec->counters[0]));
        if (same) {
            std::memcpy(h.rec.counters, rec->counters, sizeof h.rec.counters);
        } else {
            h.rec = *rec;
            h.written = ++out.held_writes;
        }
    }
    if (slot != select_key_memo::npos) memo->written[slot] = h.written;
    return true;
}

// How select_assign_project wrote the project field: in part, or whole
// (its text, then NULs to its end), so that the field may be copied as it
// is, or whole as the bytes of the piece's user's own_project.
enum class project_fill { part, whole, own };

// Fills the piece's project as select_assign_project does, telling how. In
// line: every piece written asks, and the call's frame cost as much as the
// common road through it.
[[gnu::always_inline]] inline project_fill fill_project(select_run_context& run, const select_run_flags& flags,
                                                        select_proc_info_struct* session, const uaf_user_record& user)
{
    if (session->project_name[0] != '\0') return project_fill::part;
    // The piece's user is the run's user being written, when there is one.
    select_run_user* known = run.output->piece_user;
    if (flags.last_project_method) {
        const std::vector<last_proj_node>* list = known != nullptr ? known->last_proj : nullptr;
        if (list == nullptr) {
            list = select_last_proj_list(run.output->last_proj, session->username);
            if (known != nullptr) known->last_proj = list;
        }
        select_set_text(session->project_name, select_last_proj_in(list, session->start_time));
        if (session->project_name[0] != '\0') return project_fill::whole;
    }
    if (flags.group_method && session->group_name[0] != '\0') {
        select_set_text(session->project_name, select_text(session->group_name));
        return project_fill::whole;
    }
    if (user.default_project == 1 && user.defproject[0] != '\0') {
        select_set_text(session->project_name, select_text(user.defproject));
        return project_fill::whole;
    }
    bool has_own = false;
    const char* own = project_of_job_type(*session, user, &has_own);
    if (!has_own) return project_fill::part;  // the project check refuses the piece
    if (own[0] != '\0') {
        select_set_text(session->project_name, std::string_view(own, strnlen(own, 96)));
    } else if (known != nullptr) {
        if (!known->own_project_made) {
            select_set_text(known->own_project, select_text(session->username));
            known->own_project_made = true;
        }
        std::memcpy(session->project_name, known->own_project, sizeof session->project_name);
        return project_fill::own;
    } else {
        select_set_text(session->project_name, select_text(session->username));
    }
    return project_fill::whole;
}

}  // namespace

status_code select_write_added_accounts(select_run_context& run)
{
    if (run.output->uaf_table.unwritten.empty()) return VELOR_ER_NORMAL;
    const status_code st = velor_write_locked(run.files->uaf_fildes, run.output->uaf_table.unwritten, VELOR_MODE_APPEND,
                                              "A_uaf.sys", true);
    run.output->uaf_table.unwritten.clear();  // written, or lost and counted: never written twice
    return st;
}

void select_forget_run_users(select_run_context& run)
{
    run.output->run_users.clear();
    run.output->recent_users = select_recent_users{};
    run.output->run_projects.clear();
    run.output->uaf_table = select_uaf_tables{};
}

void select_forget_held_statistics(select_run_context& run)
{
    run.output->held.clear();
    run.output->held.shrink_to_fit();
    run.output->held_by_key.clear();
    ++run.output->held_generation;
}

status_code select_write_held_statistics(select_run_context& run)
{
    status_code result = VELOR_ER_NORMAL;
    // Every record is tried: one that cannot be written does not keep the
    // others from the file; the failure is the run's.
    for (const select_held_statistics& h : run.output->held) {
        status_code st = VELOR_ER_NORMAL;
        if (h.offset >= 0) {
            off_t position = 0;
            st = velor_lseek(run.files->stat_fildes, h.offset, SEEK_SET, &position, 0);
            if (st != VELOR_ER_NORMAL) {
                velor_type_syserr_message(VELOR_ER_POSERR, "A_stat.sys");
                result = VELOR_ER_POSERR;
                continue;
            }
            st = velor_write_statistics(run.files->stat_fildes, &h.rec, 1);
        } else {
            st = velor_write_statistics(run.files->stat_fildes, &h.rec, 2);
        }
        if (st != VELOR_ER_NORMAL) {
            velor_report_write_status(st, run.files->stat_fildes, "A_stat.sys");
            result = st;
        }
    }
    select_forget_held_statistics(run);
    return result;
}

void select_init_stat_record(statistics_record* rec)
{
    std::memset(rec, 0, sizeof *rec);
    rec->type = ' ';
    rec->uid = 65535;
    rec->gid = 65535;
}

status_code select_update_statistics_record(int fd, statistics_record* rec)
{
    off_t position = 0;
    status_code st = velor_lseek(fd, -static_cast<off_t>(VELOR_STAT_RECORD_LEN), SEEK_CUR, &position, 0);
    if (st != VELOR_ER_NORMAL) return velor_report_syserr(VELOR_ER_POSERR, "A_stat.sys");
    st = velor_write_statistics(fd, rec, 1);
    if (st != VELOR_ER_NORMAL) velor_report_write_status(st, fd, "A_stat.sys");
    return st;
}

int select_verify_username(select_run_context& run, const select_input_record& record,
                           const select_proc_info_struct* session)
{
    if (session->username[0] != '\0' && velor_test_if_valid(session->username, VELOR_CLASS_USER) == 1) return 1;
    if (session->username[0] == '\0' && record.record_type == 'Z')
        return 0;  // a terminal logout without a user: silently nothing
    velor_type_error_message(SELECT_ER_INVUSRNAM, session->username, select_record_date(record));
    select_count_refusal(run, select_refusal::name);
    return 0;
}

int select_verify_project_name(select_run_context& run, const select_input_record& record,
                               const select_proc_info_struct* session)
{
    if (session->project_name[0] != '\0' && velor_test_if_valid(session->project_name, VELOR_CLASS_PROJECT) == 1)
        return 1;
    velor_type_error_message(SELECT_ER_INVPRONAM, session->project_name, select_record_date(record));
    select_count_refusal(run, select_refusal::name);
    return 0;
}

void select_assign_project(select_run_context& run, const select_run_flags& flags, select_proc_info_struct* session,
                           const uaf_user_record& user)
{
    (void)fill_project(run, flags, session, user);
}

namespace {

// The piece record's user, uid and gid; false when the user name is
// refused.
bool set_piece_user(select_run_context& run, const select_input_record& record, select_proc_info_struct* session,
                    statistics_record& rec)
{
    select_run_user* known = run.output->piece_user;
    if (known == nullptr || !known->name_passes) {
        if (!select_verify_username(run, record, session)) return false;
        if (known != nullptr) known->name_passes = true;
    }
    if (known == nullptr) {
        select_set_text(rec.user, select_text(session->username));
    } else {
        if (!known->user_field_made) {
            select_set_text(known->user_field, select_text(session->username));
            known->user_field_made = true;
        }
        std::memcpy(rec.user, known->user_field, sizeof rec.user);
    }
    rec.uid = static_cast<std::uint32_t>(session->uid) & 0xffffu;
    rec.gid = static_cast<std::uint32_t>(session->gid) & 0xffffu;
    return true;
}

// The piece's project, assigned, checked and written into the piece
// record with the gid; false when the project is refused. Kept inline: it
// runs for every piece.
[[gnu::always_inline]] inline bool set_piece_project(select_run_context& run, const select_input_record& record,
                                                     const select_run_flags& flags, select_proc_info_struct* session,
                                                     const uaf_user_record& user, statistics_record& rec,
                                                     bool* own_project)
{
    select_debug(run.debug.updates, select_flush::after, "Before assign_project:\n    project = %s\n    group   = %s\n",
                 session->project_name, session->group_name);
    const project_fill fill = fill_project(run, flags, session, user);
    *own_project = fill == project_fill::own;
    select_debug(run.debug.updates, select_flush::after,
                 "After assign_project:\x7f\n    project = %s\n    group   = %s\n", session->project_name,
                 session->group_name);
    if (fill != project_fill::part)
        std::memcpy(rec.project, session->project_name, sizeof rec.project);
    else
        select_set_text(rec.project, select_text(session->project_name));
    // A project field equal to one that passed holds the same name.
    select_run_user* known = run.output->piece_user;
    const bool own_passed = fill == project_fill::own && known->own_project_passed;
    if (!own_passed && (known == nullptr || !known->passed_project_made ||
                        std::memcmp(rec.project, known->passed_project, sizeof rec.project) != 0)) {
        if (!select_verify_project_name(run, record, session)) return false;
        if (known != nullptr) {
            std::memcpy(known->passed_project, rec.project, sizeof known->passed_project);
            known->passed_project_made = true;
            known->own_project_passed = fill == project_fill::own;
        }
    }
    if (flags.add_accounts) {
        const std::string_view name = select_text(session->project_name);
        if (!run.output->run_projects.contains(name)) {
            // Made only for a project not met yet: a large record,
            // cleared for nothing on every other piece.
            uaf_project_record project{};
            select_set_text(project.project, name);
            const std::string key(name);
            bool added = false;
            const status_code found = uaf_lookup(run, true, &project, 1, &added);
            if (found == VELOR_ER_ADDEDPROJ)
                velor_type_error_message(SELECT_ER_ADDEDPROJ, select_text(project.project));
            if (found == VELOR_ER_NORMAL || found == VELOR_ER_ADDEDPROJ) run.output->run_projects.insert(key);
        }
    }
    rec.gid = static_cast<std::uint32_t>(session->gid) & 0xffffu;
    return true;
}

// A record of the piece for each of its shift rows, with the counters of
// its job type's block; false when the statistics cannot be kept.
bool store_shift_rows(select_run_context& run, const select_run_flags& flags, const select_proc_info_struct* session,
                      statistics_record& rec)
{
    bool go_on = true;
    const velor_job_type* jt = velor_job_type_of(session->job_type);
    const velor_counter_block block = jt ? jt->block : velor_counter_block::storage;
    // Each row's copy writes the whole counter block of a process or QSL
    // piece; the smaller blocks leave the rest of it clear.
    if (block == velor_counter_block::odb || block == velor_counter_block::print)
        select_clear_block<VELOR_COUNTER_SLOTS>(rec.counters);
    for (const shift_node& node : session->user_stats) {
        if (!go_on) break;
        rec.shift_row = node.offset;
        if (session->job_type == 'S') {
            if (rec.package_row == 0) {
                select_debug_print(select_flush::none, "update_stats_file: package offset = 0\n");
                select_dump_proc_info(session);
            } else if (rec.package_row == -1) {
                select_debug_print(select_flush::none, "update_stats_file: package_offset = -1\n");
                select_dump_proc_info(session);
            }
        }
        bool written = true;
        switch (block) {
        case velor_counter_block::shift: select_copy_shift_stats(rec.counters, node.stats.data()); break;
        case velor_counter_block::qsl: select_copy_qsl_statistics(rec.counters, node.stats.data()); break;
        case velor_counter_block::odb: select_copy_odb_statistics(rec.counters, node.stats.data()); break;
        case velor_counter_block::print: select_copy_print_statistics(rec.counters, node.stats.data()); break;
        case velor_counter_block::plot:
            written = false;  // there are no plot statistics records
            break;
        case velor_counter_block::storage:
            // Storage is not selected from usage records.
            select_debug_print(select_flush::after, "update_stats_file: unknown job type: %c\n", session->job_type);
            written = false;
            break;
        }
        if (written && flags.select_verb) go_on = store(run, &rec);
    }
    return go_on;
}

// The piece's audit record: its names and rows, and a portion for each of
// its audit shifts; false when the record cannot be written (reported).
bool write_piece_audit(select_run_context& run, const select_proc_info_struct* session, const statistics_record& rec)
{
    audit_record a{};
    a.version = VELOR_AUDIT_VERSION;
    a.portion_count = 1;
    std::memcpy(a.reserved_name_1, rec.reserved_name_1, sizeof a.reserved_name_1);
    std::memcpy(a.reserved_name_2, rec.reserved_name_2, sizeof a.reserved_name_2);
    std::memcpy(a.node, rec.node, sizeof a.node);
    std::memcpy(a.project, rec.project, sizeof a.project);
    std::memcpy(a.user, rec.user, sizeof a.user);
    a.type = rec.type;
    a.uid = static_cast<std::int32_t>(rec.uid & 0xffffu);
    a.gid = static_cast<std::int32_t>(rec.gid & 0xffffu);
    a.queue_row = rec.queue_row;
    a.package_row = rec.package_row;
    a.reserved_row = rec.reserved_row;
    a.terminal_row = rec.terminal_row;
    for (const select_audit_portion& p : session->user_audit_shifts) {
        audit_shift_portion q{};
        q.fraction = p.fraction;
        q.shift_row = p.offset;
        std::memcpy(q.portion_start, p.portion_start, sizeof q.portion_start);
        std::memcpy(q.portion_end, p.portion_end, sizeof q.portion_end);
        std::memcpy(q.shift_start, p.shift_start, sizeof q.shift_start);
        std::memcpy(q.shift_end, p.shift_end, sizeof q.shift_end);
        std::memcpy(q.counters, p.stats.data(), sizeof q.counters);
        a.portions.push_back(q);
    }
    if (velor_job_type_has(session->job_type, VELOR_JT_PRINT)) {
        select_set_text(a.portions.front().portion_start, select_text(session->start_time));
        select_set_text(a.portions.front().portion_end, select_text(session->end_time));
    }
    const status_code st = velor_write_audit(run.files->audit_fildes, &a, 2);
    if (st != VELOR_ER_NORMAL) {
        velor_report_write_status(st, run.files->audit_fildes, "A_audit.dat");
        return false;
    }
    return true;
}

}  // namespace

void select_update_stats_file(select_run_context& run, const select_input_record& record, select_run_names& names,
                              select_run_flags& flags, select_proc_info_struct* session, setup_node_record& setup,
                              uaf_user_record* user)
{
    if (run.debug.updates) select_dump_piece("Starting stat_file:\n", session, true, true);
    // The run's piece record: the fields set below are set again for every
    // piece (a name field not set is cleared; one that starts with a NUL
    // is clear, as every write fills it to its end), and the others keep
    // the empty record's values, so it is the record made from the empty
    // one, without clearing the whole record each time. (Its counters are
    // set where its shift rows are stored.)
    statistics_record& rec = run.output->piece_record;
    rec.type = session->job_type;
    rec.queue_row = 0;
    rec.package_row = 0;
    rec.reserved_row = 0;
    rec.shift_row = 0;
    rec.terminal_row = 0;
    static_assert(sizeof rec.counters == sizeof select_zero_block);
    select_set_job_rows(run, &rec, session, setup);
    if (setup.clump_support)
        select_set_text(rec.node, select_text(names.node_name));
    else if (rec.node[0] != '\0')
        std::memset(rec.node, 0, sizeof rec.node);
    rec.uid = 0;
    rec.gid = 0;
    if (setup.user_accounting) {
        if (!set_piece_user(run, record, session, rec)) return;
    } else if (rec.user[0] != '\0') {
        std::memset(rec.user, 0, sizeof rec.user);
    }
    const bool project_accounting = setup.project_accounting && user->project_accounting;
    if (!project_accounting && rec.project[0] != '\0') std::memset(rec.project, 0, sizeof rec.project);
    bool own_project = false;
    if (project_accounting && !set_piece_project(run, record, flags, session, *user, rec, &own_project)) return;
    // The user field and the project are the piece user's own fields (the
    // user field is the user's when there is a user of the piece, and an
    // own project is charged only then), and the node is clear.
    run.output->piece_names_own =
        run.output->piece_user != nullptr && setup.user_accounting && own_project && !setup.clump_support;
    select_debug(run.debug.updates, select_flush::after, "stat_file: user = %s project = %s job type = %c\n", rec.user,
                 rec.project, rec.type);

    if (!store_shift_rows(run, flags, session, rec)) return;

    if (flags.audit && !session->user_audit_shifts.empty() && run.files->audit_fildes >= 0 &&
        !write_piece_audit(run, session, rec))
        return;
    if (run.debug.updates) select_dump_piece("Leaving stat_file:\n", session, true, false);
}

void select_update_files(select_run_context& run, const select_input_record& record, select_proc_info_struct* session,
                         bool whole_stamps)
{
    select_run_names& names = run.names;
    select_run_flags& flags = run.flags;
    setup_node_record& setup = run.setup;
    select_run_times& times = run.times;
    if (run.debug.logouts) select_dump_piece("Starting update_files:\n", session, true, false);
    const char t = session->job_type;
    // Print, database and package pieces carry no session time flag.
    if (!session->con_time && !session->win_time && !session->su_time && !session->no_time &&
        !velor_job_type_has(t, VELOR_JT_PRINT | VELOR_JT_DATABASE | VELOR_JT_BY_PACKAGE))
        select_debug_print(select_flush::after, "update_user: no time set in %c session at %s\n", t, record.stamp);
    // The user's record as the run first looked it up (not copied: the
    // record is large and every piece asks).
    select_output_state& out = *run.output;
    select_run_user* known = out.recent_users.find(session->username);
    if (known == nullptr) {
        const auto found = out.run_users.find(select_text(session->username));
        if (found != out.run_users.end()) {
            known = &found->second;
            out.recent_users.note(session->username, known);
        }
    }
    if (known != nullptr) {
        // The user's record and memo serve this piece only, however its
        // writing ends.
        struct user_of_piece {
            select_output_state& out;
            ~user_of_piece() { out.piece_user = nullptr; }
        } scope{out};
        out.piece_user = known;
        select_update_stats_file(run, record, names, flags, session, setup, &known->rec);
    } else {
        const std::string_view name = select_text(session->username);
        uaf_user_record looked_up{};
        select_set_text(looked_up.user, name);
        // Only a name that passes the name test is added; any other is
        // refused where its record is written.
        const bool may_add =
            flags.add_accounts && !name.empty() && velor_test_if_valid(session->username, VELOR_CLASS_USER) == 1;
        bool added = false;
        if (uaf_lookup(run, false, &looked_up, may_add ? 1 : 0, &added) == VELOR_ER_NORMAL)
            run.output->run_users.emplace(std::string(name), select_run_user{looked_up, {}});
        if (added) velor_type_error_message(SELECT_ER_ADDEDUSER, name);
        select_update_stats_file(run, record, names, flags, session, setup, &looked_up);
    }

    if (times.first_valid_stamp[0] == '\0' ||
        select_stamp_order(times.first_valid_stamp, session->start_time, whole_stamps) > 0)
        select_set_text(times.first_valid_stamp, select_text(session->start_time));
    if (times.last_valid_stamp[0] == '\0' ||
        select_stamp_order(times.last_valid_stamp, session->end_time, whole_stamps) < 0)
        select_set_text(times.last_valid_stamp, select_text(session->end_time));
    if (run.debug.logouts) select_dump_piece("Leaving update_files:\n", session, true, false);
}
