/*
 * Turns the names found in a run's records into row numbers of the map files. select_open_map
 * loads one file into its name tree; a later lookup searches that tree and, for a new name,
 * appends a row to the file and then adds the name to the tree. These maps share two templates,
 * steered by map_kinds and one map_traits per node type. Images are kept apart, as a list of
 * patterns searched in order. select_set_job_information runs the lookups for one session and
 * stores the rows in its statistics record. A map must be open before its first lookup.
 */
#include "select_maps.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <unistd.h>
#include "select_messages.h"
#include "select_text.h"
#include "select_run_context.h"
#include "select_work_files.h"
#include "velor/datafile.h"
#include "velor/job_types.h"
#include "velor/maps.h"
#include "velor/names.h"
#include "velor/setup.h"
#include "velor/statistics.h"

namespace {

// When two live rows carry the same name, the one loaded first decides the row number: a name
// loaded from row 3 and again from row 9 resolves to 3.
template <typename Node>
void insert_named(select_name_tree<Node>& root, std::string_view name, const Node& node)
{
    root.emplace(std::string(name), node);  // an existing name keeps its node
}

// The row the next appended record will have: from this process's position
// at the end of the file (every map file stays positioned at its end).
bool next_row(int fd, int row_type, const char* file, std::int32_t* row)
{
    // Taking the current offset without seeking means that nothing may move this descriptor
    // between the load and the append. A moved offset would give the new name the row number of
    // some other record.
    const off_t position = fd >= 0 ? lseek(fd, 0, SEEK_CUR) : -1;
    const status_code st = velor_offset_to_row(position, row, row_type, 0);
    if (st != VELOR_ER_NORMAL) {
        velor_type_syserr_message(st, file);
        return false;
    }
    return true;
}

// Holds what the two templates need to know about a map as plain data; whatever depends on the
// record type is in map_traits instead.
struct map_kind_row {
    const char* file;
    data_file_id id;
    int row_type;
    status_code (*create)();
    // A pointer to member, so that one constant table serves whichever run is passed in:
    // files.*fildes is the descriptor inside that run's own state, and a change made through it is
    // seen by later calls.
    int select_file_state::*fildes;
    const char* load_trace;     // a row loaded: name, byte offset
    const char* missing_trace;  // a name not in the tree: name
    const char* added_trace;    // a name appended: name, descriptor
};

// In the order of select_map_kind.
const map_kind_row map_kinds[] = {
    {"A_queuemap.sys", VELOR_FID_QUEUEMAP, VELOR_ROW_QUEUE_MAP, velor_create_queue_map, &select_file_state::qm_fildes,
     "open_files: adding %s queue name at %d offset to table\n", "get_offsets: could not find %s queue name in tree\n",
     "get_offsets: adding %s queue name to file %d\n"},
    {"A_odb_user.sys", VELOR_FID_ODB_USER, VELOR_ROW_ODB_USER, velor_create_odb_user, &select_file_state::odb_u_fildes,
     "open_files: adding %s ORACLE name at %d offset to table\n",
     "get_offsets: could not find %s ORACLE Username in tree\n", "get_offsets: adding %s ORACLE Username to file %d\n"},
    {"A_odb_base.sys", VELOR_FID_ODB_BASE, VELOR_ROW_ODB_BASE, velor_create_odb_base, &select_file_state::odb_b_fildes,
     "open_files: adding %s ORACLE basename at %d offset to table\n",
     "get_offsets: could not find %s ORACLE Basename in tree\n", "get_offsets: adding %s ORACLE Basename to file %d\n"},
    {"A_app_id.sys", VELOR_FID_APP_ID, VELOR_ROW_APP_ID, velor_create_app_id, &select_file_state::app_id_fildes,
     "open_files: adding %s Application ID at %d offset to table\n",
     "get_offsets: could not find %s application id in tree\n", "get_offsets: adding %s application id to file %d\n"},
    {"A_term_par.sys", VELOR_FID_TERM_PAR, VELOR_ROW_TERM_PARAM, velor_create_term_param, &select_file_state::tp_fildes,
     "open_files: adding %s terminal at %d offset to table\n", "get_offsets: could not find %s terminal in tree\n",
     "get_offsets: adding %s terminal to file %d\n"},
};

// What differs between the kinds: the record, its name field and deleted
// flag, the tree, the node made from a row and the row made for a new name.
template <typename Node>
struct map_traits;

// The queue type travels with the name in both directions, but the tree key is the name alone. The
// row number is not set by fill; open_and_load sets it from what the loader passes.
template <>
struct map_traits<qm_node> {
    using record = queue_map_record;
    static constexpr select_map_kind kind = SELECT_MAP_QUEUE;
    static constexpr auto read = velor_read_queue_map;
    static constexpr auto write = velor_write_queue_map;
    static constexpr auto insert = select_add_new_qm;
    static select_name_tree<qm_node>& tree(select_map_lists& maps) { return maps.qm_root; }
    static const char* name(const record& r) { return r.queue_name; }
    // Just the value 1 marks a row as deleted; any other value counts as live.
    static bool live(const record& r) { return r.deleted != 1; }
    static void fill(qm_node& n, const record& r)
    {
        n.queue_type = r.queue_type;
        select_set_text(n.queue_name, r.queue_name);
    }
    static record row_for(const select_map_lists&, const qm_node& n)
    {
        // Value initialisation zeroes the fields not set below, among them the deleted flag, so
        // live() accepts the row when a later run loads the file.
        record r{};
        r.version = MAP_VERSION;
        r.queue_type = n.queue_type;
        select_set_text(r.queue_name, n.queue_name);
        return r;
    }
};

// Apart from its row number, the name is what this node takes from the record, so fill has nothing
// else to copy. The database base and application id maps below work the same way.
template <>
struct map_traits<odb_user_node> {
    using record = odb_user_record;
    static constexpr select_map_kind kind = SELECT_MAP_ODB_USER;
    static constexpr auto read = velor_read_odb_user;
    static constexpr auto write = velor_write_odb_user;
    static constexpr auto insert = select_add_new_odb_user;
    static select_name_tree<odb_user_node>& tree(select_map_lists& maps) { return maps.odb_user_root; }
    static const char* name(const record& r) { return r.db_user_name; }
    static bool live(const record& r) { return r.deleted != 1; }
    static void fill(odb_user_node& n, const record& r) { select_set_text(n.db_user_name, r.db_user_name); }
    static record row_for(const select_map_lists&, const odb_user_node& n)
    {
        record r{};
        r.version = MAP_VERSION;
        select_set_text(r.db_user_name, n.db_user_name);
        return r;
    }
};

template <>
struct map_traits<odb_base_node> {
    using record = odb_base_record;
    static constexpr select_map_kind kind = SELECT_MAP_ODB_BASE;
    static constexpr auto read = velor_read_odb_base;
    static constexpr auto write = velor_write_odb_base;
    static constexpr auto insert = select_add_new_odb_base;
    static select_name_tree<odb_base_node>& tree(select_map_lists& maps) { return maps.odb_base_root; }
    static const char* name(const record& r) { return r.base_name; }
    static bool live(const record& r) { return r.deleted != 1; }
    static void fill(odb_base_node& n, const record& r) { select_set_text(n.base_name, r.base_name); }
    static record row_for(const select_map_lists&, const odb_base_node& n)
    {
        record r{};
        r.version = MAP_VERSION;
        select_set_text(r.base_name, n.base_name);
        return r;
    }
};

template <>
struct map_traits<app_id_node> {
    using record = app_id_record;
    static constexpr select_map_kind kind = SELECT_MAP_APP_ID;
    static constexpr auto read = velor_read_app_id;
    static constexpr auto write = velor_write_app_id;
    static constexpr auto insert = select_add_new_app_id;
    static select_name_tree<app_id_node>& tree(select_map_lists& maps) { return maps.app_id_root; }
    static const char* name(const record& r) { return r.app_name; }
    static bool live(const record&) { return true; }  // the file has no deleted flag
    static void fill(app_id_node& n, const record& r) { select_set_text(n.app_name, r.app_name); }
    static record row_for(const select_map_lists&, const app_id_node& n)
    {
        record r{};
        r.version = MAP_VERSION;
        select_set_text(r.app_name, n.app_name);
        return r;
    }
};

// Besides the name, the node keeps the factor of the row. The other columns stay in the file,
// which is why the whole DEFAULT record is held separately in tp_def_rec for row_for to copy.
template <>
struct map_traits<tp_node> {
    using record = term_param_record;
    static constexpr select_map_kind kind = SELECT_MAP_TERMINAL;
    static constexpr auto read = velor_read_term_param;
    static constexpr auto write = velor_write_term_param;
    static constexpr auto insert = select_add_new_tp;
    static select_name_tree<tp_node>& tree(select_map_lists& maps) { return maps.tp_root; }
    static const char* name(const record& r) { return r.terminal_name; }
    static bool live(const record& r) { return r.deleted != 1; }
    static void fill(tp_node& n, const record& r)
    {
        n.tp_factor = r.tp_factor;
        select_set_text(n.terminal_name, r.terminal_name);
    }
    // A new terminal is a copy of the DEFAULT row under its own name.
    static record row_for(const select_map_lists& maps, const tp_node& n)
    {
        // Version and flags come from the DEFAULT row too, so MAP_VERSION is not set here. The
        // name has to be replaced after the copy, or the new row would be written as another
        // DEFAULT.
        record r = maps.tp_def_rec;
        select_set_text(r.terminal_name, n.terminal_name);
        return r;
    }
};

// Opens or creates the map file, fills the tree through a callback run on the rows, then registers
// the descriptor with the run's work files. An error at any step is returned at once and the later
// steps are left out.
template <typename Node>
status_code open_and_load(select_run_context& run)
{
    using traits = map_traits<Node>;
    const map_kind_row& kind = map_kinds[traits::kind];
    select_file_state& files = *run.files;
    select_map_lists& maps = files.maps;
    // Bound by reference, so the opened descriptor lands directly in the run's state, where it can
    // still be found and closed if the load below fails.
    int& fd = files.*kind.fildes;
    bool existed = false;
    status_code st = select_open_or_create(&fd, kind.id, kind.file, kind.create, &existed, false);
    if (st != VELOR_ER_NORMAL) return st;
    st = select_load_map<typename traits::record>(
        fd, kind.id, kind.file, kind.row_type, traits::read,
        [&kind, &maps, &run](const typename traits::record& r, std::int32_t row, off_t at) {
            const char* name = traits::name(r);
            // Deleted and nameless rows get no node, yet they keep their place in the file. Row
            // numbers therefore come from the loader and must not be counted from the nodes in the
            // tree.
            if (!traits::live(r) || name[0] == '\0') return;
            Node n;
            n.row = row;
            traits::fill(n, r);
            traits::insert(traits::tree(maps), n);  // an existing name keeps its node
            if constexpr (traits::kind == SELECT_MAP_TERMINAL) {
                // Each loaded row named DEFAULT is the model: the last one counts.
                if (std::strcmp(name, "DEFAULT") == 0) {
                    // With two DEFAULT rows, at rows 0 and 7 and loaded in that order, the tree
                    // node keeps row 0 while new terminals are modelled on the record of row 7.
                    maps.tp_def_rec = r;
                    maps.have_tp_default = true;
                }
            }
            // The offset is cast because the trace text prints it with %d, which expects an int. A
            // repeated name is traced as well, though the tree did not take it.
            select_debug(run.debug.offsets, kind.load_trace, name, static_cast<int>(at));
        });
    if (st != SELECT_ER_NORMAL) return st;
    // The last argument is true for a file this run has just created and false for one that was
    // already there.
    return select_track_work_file(files, fd, kind.id, !existed);
}

// The one look-up-or-append of the name trees: search, else take the next
// row, append the row for the name (the writer reports its own failure,
// which is printed again here) and remember the name.
template <typename Node>
const Node* get_or_append(select_run_context& run, std::string_view name, Node node)
{
    using traits = map_traits<Node>;
    const map_kind_row& kind = map_kinds[traits::kind];
    select_file_state& files = *run.files;
    // Must stay a reference: select_writable_copy is given its address and may put another
    // descriptor in its place, and the write further down has to use that one.
    int& fd = files.*kind.fildes;
    auto& tree = traits::tree(files.maps);
    const auto it = tree.find(name);
    if (it != tree.end()) return &it->second;
    select_debug(run.debug.offsets, kind.missing_trace, std::string(name).c_str());
    // The row is worked out while the descriptor still stands where the load or the last append
    // left it, before the switch to the writable copy and before the write moves it on.
    if (!next_row(fd, kind.row_type, kind.file, &node.row)) return nullptr;
    if (select_writable_copy(files, &fd, kind.id) != SELECT_ER_NORMAL) return nullptr;
    const auto record = traits::row_for(files.maps, node);
    const status_code st = traits::write(fd, &record, VELOR_MODE_APPEND);
    // Leaving before the emplace keeps the tree free of names without a row in the file; the next
    // request for the name finds nothing and tries the append again.
    if (st != VELOR_ER_NORMAL) {
        velor_type_error_message(st, kind.file);
        return nullptr;
    }
    try {
        // Done after the write, so the node carries the row of a record that has been written.
        // Later lookups of the name end at the find above and append nothing.
        const auto inserted = tree.emplace(std::string(name), node).first;
        select_debug(run.debug.offsets, kind.added_trace, std::string(name).c_str(), fd);
        return &inserted->second;
    } catch (const std::bad_alloc&) {
        velor_type_error_message(VELOR_ER_MEMALLOC);
        return nullptr;
    }
}

}  // namespace

// Order matters here: select_get_im_node takes the first pattern that matches, so a node added at
// the end is reached after the ones before it.
void add_new_im(std::vector<im_node>& root, const im_node& node) { root.push_back(node); }

// This function and the four after it pick the name field that serves as the key. open_and_load
// calls them through traits::insert, with the name already filled in.
void select_add_new_qm(select_name_tree<qm_node>& root, const qm_node& node)
{
    insert_named(root, node.queue_name, node);
}
void select_add_new_odb_user(select_name_tree<odb_user_node>& root, const odb_user_node& node)
{
    insert_named(root, node.db_user_name, node);
}
void select_add_new_odb_base(select_name_tree<odb_base_node>& root, const odb_base_node& node)
{
    insert_named(root, node.base_name, node);
}
void select_add_new_app_id(select_name_tree<app_id_node>& root, const app_id_node& node)
{
    insert_named(root, node.app_name, node);
}
void select_add_new_tp(select_name_tree<tp_node>& root, const tp_node& node)
{
    insert_named(root, node.terminal_name, node);
}

status_code select_open_map(select_run_context& run, select_map_kind kind)
{
    switch (kind) {
    case SELECT_MAP_QUEUE: return open_and_load<qm_node>(run);
    case SELECT_MAP_ODB_USER: return open_and_load<odb_user_node>(run);
    case SELECT_MAP_ODB_BASE: return open_and_load<odb_base_node>(run);
    case SELECT_MAP_APP_ID: return open_and_load<app_id_node>(run);
    case SELECT_MAP_TERMINAL: return open_and_load<tp_node>(run);
    }
    // Reached for a value outside the enumerators above; nothing is opened and the result is still
    // success.
    return SELECT_ER_NORMAL;
}

// The type is used just when the queue is new. A queue already in the tree is returned with its
// stored type, even if the caller passes a different one.
const qm_node* select_get_qm_node(select_run_context& run, std::string_view queue_name, char queue_type)
{
    qm_node node;
    node.queue_type = queue_type;
    // The name is cut to the field first and the search key is read back from the field, so the
    // key equals the text that goes to the file. Names that differ only beyond the cut share one
    // row.
    select_set_text(node.queue_name, select_cut<sizeof(qm_node::queue_name)>(queue_name));
    return get_or_append(run, select_text(node.queue_name), node);
}

const odb_base_node* select_get_odb_base(select_run_context& run, std::string_view base_name)
{
    odb_base_node node;
    select_set_text(node.base_name, select_cut<sizeof(odb_base_node::base_name)>(base_name));
    return get_or_append(run, select_text(node.base_name), node);
}

const odb_user_node* select_get_odb_user(select_run_context& run, std::string_view user_name)
{
    odb_user_node node;
    select_set_text(node.db_user_name, select_cut<sizeof(odb_user_node::db_user_name)>(user_name));
    return get_or_append(run, select_text(node.db_user_name), node);
}

const app_id_node* select_get_app_id(select_run_context& run, std::string_view app_name)
{
    app_id_node node;
    select_set_text(node.app_name, select_cut<sizeof(app_id_node::app_name)>(app_name));
    return get_or_append(run, select_text(node.app_name), node);
}

// The first matching prefix in list order wins, not the longest. With "tty" listed before "ttyp",
// "ttyp3" becomes "tty"; in the opposite order it becomes "ttyp". A terminal shorter than a prefix
// cannot match it, and one without a match keeps its full name.
std::string select_fold_terminal(const select_map_lists& maps, std::string_view terminal)
{
    for (const std::string& prefix : maps.collapse_list)
        if (terminal.substr(0, prefix.size()) == prefix) return prefix;
    return std::string(terminal);
}

const tp_node* select_get_tp_node(select_run_context& run, std::string_view terminal)
{
    // Folding comes before the cut and the search, so terminals with a common prefix share a
    // single node and row. The string must outlive name, which is a view into it.
    const std::string folded = select_fold_terminal(run.files->maps, terminal);
    const std::string_view name = select_cut<sizeof(tp_node::terminal_name)>(folded);
    select_debug(run.debug.offsets, "get_offsets: looking for %s terminal in tree\n", std::string(name).c_str());
    tp_node node;
    // Set from DEFAULT so that the node in memory agrees with the row that row_for copies from the
    // same record.
    node.tp_factor = run.files->maps.tp_def_rec.tp_factor;
    select_set_text(node.terminal_name, name);
    return get_or_append(run, name, node);
}

// The stored image names are patterns, so a keyed search would not do and the list is walked from
// the start. A null result means that no pattern matches; nothing is appended here, that is left
// to select_update_im.
const im_node* select_get_im_node(select_run_context& run, std::string_view image_name)
{
    const std::string name(image_name);
    for (const im_node& node : run.files->maps.im_root)
        if (velor_match_pattern(node.image_name, name.c_str())) return &node;
    return nullptr;
}

// Appends an image the map does not know as its own package. Only names of
// at most the image column's width are added: a longer name cut to 10
// characters would, as a pattern, never match the name again, and the map
// would gain a row for every record of that image.
status_code select_update_im(select_run_context& run, std::string_view image_name)
{
    select_file_state& files = *run.files;
    int& im_fildes = files.im_fildes;
    const std::string name(image_name);
    // The array size less one leaves room for the terminating null: with a column of 10
    // characters, a name of 10 is accepted and one of 11 is refused.
    if (!velor_test_if_valid(name.c_str(), VELOR_CLASS_IMAGE) || name.empty() ||
        name.size() > sizeof(im_node::image_name) - 1) {
        return velor_report(SELECT_ER_INVIMGNAM, name);
    }
    if (im_fildes < 0) return SELECT_ER_INVIMGNAM;
    status_code st = select_writable_copy(files, &im_fildes, VELOR_FID_IMGMAP);
    if (st != SELECT_ER_NORMAL) return st;
    image_map_record rec{};
    rec.version = MAP_VERSION;
    select_set_text(rec.image_name, name);
    select_set_text(rec.package_name, name);
    off_t position = 0;
    // Seeks to the end explicitly, unlike next_row, and on the descriptor as select_writable_copy
    // left it. The offset must be taken before the write, since it gives the row of the record
    // about to be appended.
    st = velor_lseek(im_fildes, 0, SEEK_END, &position, VELOR_FID_IMGMAP);
    if (st != VELOR_ER_NORMAL) return st;
    std::int32_t row = 0;
    st = velor_offset_to_row(position, &row, VELOR_ROW_IMAGE_MAP, 0);
    if (st != VELOR_ER_NORMAL) return velor_report_syserr(st, "A_imgmap.sys");
    st = velor_write_image_map(im_fildes, &rec, VELOR_MODE_APPEND);
    if (st != VELOR_ER_NORMAL) return st;
    // The list is extended after the write has succeeded, so later records of this image match the
    // new node and use its row instead of adding another.
    im_node node;
    node.row = row;
    select_set_text(node.image_name, name);
    select_set_text(node.package_name, name);
    try {
        add_new_im(files.maps.im_root, node);
    } catch (const std::bad_alloc&) {
        return velor_report(VELOR_ER_MEMALLOC);
    }
    std::printf("added image %s to the Image Mapping File\n", name.c_str());
    std::fflush(stdout);
    return SELECT_ER_NORMAL;
}

status_code select_set_job_information(select_run_context& run, statistics_record* rec,
                                       const select_proc_info_struct* session, const setup_node_record& setup)
{
    // The rows the job type's records carry; a row the type does not carry
    // keeps what the caller put there. A database session carries its base
    // name in queue_name and its database user in package_name.
    const velor_job_type* jt = velor_job_type_of(session->job_type);
    const unsigned rows = jt != nullptr ? jt->flags : 0;
    // An empty queue name is skipped, so no nameless row is added to the queue map. When the
    // lookup returns null, queue_row keeps the caller's value.
    if ((rows & VELOR_JT_BY_QUEUE) && session->queue_name[0] != '\0')
        if (const qm_node* n = select_get_qm_node(run, session->queue_name, session->job_type)) rec->queue_row = n->row;
    // Shares queue_row with the queue lookup, so the job type's flags decide which map file the
    // number refers to.
    if (rows & VELOR_JT_BY_BASE)
        if (const odb_base_node* n = select_get_odb_base(run, session->queue_name)) rec->queue_row = n->row;
    // The package row was already determined by the caller and is just copied. For a type that
    // also has the database user flag, the next block replaces it with the user's row.
    if (rows & VELOR_JT_BY_PACKAGE) rec->package_row = session->package_offset;
    if (rows & VELOR_JT_DB_USER_ROW) {
        if (const odb_user_node* n = select_get_odb_user(run, session->package_name)) rec->package_row = n->row;
        rec->reserved_row = 0;
    }
    if (rows & VELOR_JT_TERMINAL_ROW) {
        // Without terminal accounting by user the row is forced to 0. With it, a named terminal
        // gets its folded row, while an empty name leaves the caller's value alone.
        if (setup.terminal_by_user != 1)
            rec->terminal_row = 0;
        else if (session->terminal[0] != '\0')
            if (const tp_node* n = select_get_tp_node(run, session->terminal)) rec->terminal_row = n->row;
    }
    return SELECT_ER_NORMAL;
}
