/*
 * Turns the names found in input records into row numbers of the map files, so that a statistics
 * record can hold a small number in place of a text. Queues, terminals, database names, database
 * users and application ids share one path: the name is cut to its field, looked up in a tree in
 * memory and, when missing, appended to its file and then to the tree. Images differ, because
 * their list holds patterns: one function searches it and another appends. The last function picks
 * the look-ups that suit a session's job type.
 */
#include "select_maps.h"

#include <cstdio>
#include <new>
#include <unistd.h>
#include "select_messages.h"
#include "select_text.h"
#include "velor/datafile.h"
#include "velor/fields.h"
#include "velor/maps.h"
#include "velor/setup.h"
#include "velor/statistics.h"

namespace {

// The row the next appended record will have: from this process's position
// at the end of the file (every map file stays positioned at its end).
bool next_row(int fd, int row_type, const char* file, std::int32_t* row)
{
    // Asking for the current position moves nothing. A negative descriptor skips lseek and hands
    // -1 to the conversion, whose status alone decides whether there is a row.
    const off_t position = fd >= 0 ? lseek(fd, 0, SEEK_CUR) : -1;
    const status_code st = velor_offset_to_row(position, row, row_type, 0);
    if (st != VELOR_ER_NORMAL) {
        velor_type_syserr_message(st, file);
        return false;
    }
    return true;
}

// The shared look-up-or-append of the name trees: search, else take the
// next row, append the record (the writer reports its own failure, which is
// printed again here) and remember the name.
template <typename Node, typename MakeRecord, typename Write>
const Node* get_or_append(select_name_tree<Node>& tree, std::string_view name, int fd, int row_type,
                          const char* file, const char* not_found_line, const char* added_line,
                          MakeRecord make_record, Write write, Node node)
{
    // The name must arrive already cut to its field, because that is the form stored as key. An
    // uncut long name would miss its own entry and add a second row.
    const auto it = tree.find(name);
    if (it != tree.end())
        return &it->second;
    select_debug(debug_offsets, not_found_line, std::string(name).c_str());
    // The row has to be worked out before the write, since the append moves the file position on
    // which it is based.
    if (!next_row(fd, row_type, file, &node.row))
        return nullptr;
    auto record = make_record();
    const status_code st = write(fd, &record, VELOR_MODE_APPEND);
    if (st != VELOR_ER_NORMAL) {
        velor_type_error_message(st, file);
        return nullptr;
    }
    // The node enters the tree only after its record was written, so a failed write leaves no
    // remembered row without a record behind it.
    try {
        const auto inserted = tree.emplace(std::string(name), node).first;
        select_debug(debug_offsets, added_line, std::string(name).c_str(), fd);
        return &inserted->second;
    } catch (const std::bad_alloc&) {
        velor_type_error_message(VELOR_ER_MEMALLOC);
        return nullptr;
    }
}

}  // namespace

// The look-up goes by name alone and the type is used just for a new entry. A queue first met with
// type 'P' and later asked for with 'B' gives the same node, still marked 'P'.
const qm_node* select_get_qm_node(std::string_view queue_name, char queue_type)
{
    const std::string_view name = select_cut<sizeof(qm_node::queue_name)>(queue_name);
    qm_node node;
    node.queue_type = queue_type;
    select_set_text(node.queue_name, name);
    return get_or_append(
        qm_root, name, qm_fildes, VELOR_ROW_QUEUE_MAP, "A_queuemap.sys",
        "get_offsets: could not find %s queue name in tree\n", "get_offsets: adding %s queue name to file %d\n",
        [&] {
            queue_map_record r{};
            r.version = MAP_VERSION;
            r.queue_type = queue_type;
            select_set_text(r.queue_name, name);
            return r;
        },
        velor_write_queue_map, node);
}

// The one cut name serves as tree key, node text and record text, so the three agree however long
// the input was.
const odb_base_node* select_get_odb_base(std::string_view base_name)
{
    const std::string_view name = select_cut<sizeof(odb_base_node::base_name)>(base_name);
    odb_base_node node;
    select_set_text(node.base_name, name);
    return get_or_append(
        odb_base_root, name, odb_b_fildes, VELOR_ROW_ODB_BASE, "A_odb_base.sys",
        "get_offsets: could not find %s ORACLE Basename in tree\n",
        "get_offsets: adding %s ORACLE Basename to file %d\n",
        [&] {
            odb_base_record r{};
            r.version = MAP_VERSION;
            select_set_text(r.base_name, name);
            return r;
        },
        velor_write_odb_base, node);
}

// Users have a tree and file of their own, so a user and a database of the same name get
// independent rows.
const odb_user_node* select_get_odb_user(std::string_view user_name)
{
    const std::string_view name = select_cut<sizeof(odb_user_node::db_user_name)>(user_name);
    odb_user_node node;
    select_set_text(node.db_user_name, name);
    return get_or_append(
        odb_user_root, name, odb_u_fildes, VELOR_ROW_ODB_USER, "A_odb_user.sys",
        "get_offsets: could not find %s ORACLE Username in tree\n",
        "get_offsets: adding %s ORACLE Username to file %d\n",
        [&] {
            odb_user_record r{};
            r.version = MAP_VERSION;
            select_set_text(r.db_user_name, name);
            return r;
        },
        velor_write_odb_user, node);
}

// Returns null when the row, the write or the memory for a new entry fails, as the other tree
// look-ups here do; callers must test for it.
const app_id_node* select_get_app_id(std::string_view app_name)
{
    const std::string_view name = select_cut<sizeof(app_id_node::app_name)>(app_name);
    app_id_node node;
    select_set_text(node.app_name, name);
    return get_or_append(
        app_id_root, name, app_id_fildes, VELOR_ROW_APP_ID, "A_app_id.sys",
        "get_offsets: could not find %s application id in tree\n",
        "get_offsets: adding %s application id to file %d\n",
        [&] {
            app_id_record r{};
            r.version = MAP_VERSION;
            select_set_text(r.app_name, name);
            return r;
        },
        velor_write_app_id, node);
}

// The first matching prefix in list order replaces the whole name, so order matters: with "LT"
// listed before "LTA", the terminal "LTA12" becomes "LT", and with the two swapped it becomes
// "LTA". A name shorter than a prefix does not match it.
std::string select_fold_terminal(std::string_view terminal)
{
    for (const std::string& prefix : collapse_list)
        if (terminal.substr(0, prefix.size()) == prefix)
            return prefix;
    return std::string(terminal);
}

const tp_node* select_get_tp_node(std::string_view terminal)
{
    // The folded text needs a variable of its own, because the name taken from it next is a view
    // and must not outlive it.
    const std::string folded = select_fold_terminal(terminal);
    const std::string_view name = select_cut<sizeof(tp_node::terminal_name)>(folded);
    select_debug(debug_offsets, "get_offsets: looking for %s terminal in tree\n", std::string(name).c_str());
    tp_node node;
    // A terminal without an entry starts with the factor of the default record; a terminal already
    // in the tree keeps the factor stored there.
    node.tp_factor = tp_def_rec.tp_factor;
    select_set_text(node.terminal_name, name);
    return get_or_append(
        tp_root, name, tp_fildes, VELOR_ROW_TERM_PARAM, "A_term_par.sys",
        "get_offsets: could not find %s terminal in tree\n", "get_offsets: adding %s terminal to file %d\n",
        [&] {
            // The new name is written into the shared default record itself, and a copy of that
            // goes to the file. All its other fields thus pass to the new terminal, and the
            // default keeps the name added last.
            select_set_text(tp_def_rec.terminal_name, name);
            return tp_def_rec;
        },
        velor_write_term_param, node);
}

// Walks the list from the front and returns the first node whose pattern fits, so list order
// decides between overlapping patterns. Null means no match; nothing is appended here.
const im_node* select_get_im_node(std::string_view image_name)
{
    const std::string name(image_name);
    for (const im_node& node : im_root)
        if (velor_match_pattern(node.image_name, name.c_str()))
            return &node;
    return nullptr;
}

// Appends an image the map does not know as its own package. Only names of
// at most the image column's width are added: a longer name cut to 10
// characters would, as a pattern, never match the name again, and the map
// would gain a row for every record of that image.
status_code select_update_im(std::string_view image_name)
{
    const std::string name(image_name);
    if (!velor_test_if_valid(name.c_str(), VELOR_CLASS_IMAGE) || name.empty() ||
        name.size() > sizeof(im_node::image_name) - 1) {
        velor_type_error_message(SELECT_ER_INVIMGNAM, name);
        return SELECT_ER_INVIMGNAM;
    }
    // Without an open image map the status is the same as for a bad name, but no message is
    // printed.
    if (im_fildes < 0)
        return SELECT_ER_INVIMGNAM;
    image_map_record rec{};
    rec.version = MAP_VERSION;
    select_set_text(rec.image_name, name);
    select_set_text(rec.package_name, name);
    off_t position = 0;
    // Seeks to the end itself instead of relying on the current position, and takes the row from
    // there before the append moves it.
    status_code st = velor_lseek(im_fildes, 0, SEEK_END, &position, VELOR_FID_IMGMAP);
    if (st != VELOR_ER_NORMAL)
        return st;
    std::int32_t row = 0;
    st = velor_offset_to_row(position, &row, VELOR_ROW_IMAGE_MAP, 0);
    if (st != VELOR_ER_NORMAL) {
        velor_type_syserr_message(st, "A_imgmap.sys");
        return st;
    }
    st = velor_write_image_map(im_fildes, &rec, VELOR_MODE_APPEND);
    if (st != VELOR_ER_NORMAL)
        return st;
    im_node node;
    node.row = row;
    select_set_text(node.image_name, name);
    select_set_text(node.package_name, name);
    try {
        // As with the trees, the list learns of the image only once the file has it.
        add_new_im(im_root, node);
    } catch (const std::bad_alloc&) {
        velor_type_error_message(VELOR_ER_MEMALLOC);
        return VELOR_ER_MEMALLOC;
    }
    std::printf("added image %s to the Image Mapping File\n", name.c_str());
    std::fflush(stdout);
    return SELECT_ER_NORMAL;
}

// A look-up that fails leaves its row field as the caller set it, and the result is still normal,
// so one unmapped name does not stop the record.
status_code select_set_job_information(statistics_record* rec, const select_proc_info_struct* session,
                                       const setup_node_record& setup)
{
    // When terminals are not kept by user the row is forced to 0. When they are, an empty terminal
    // name or a failed look-up leaves the field untouched.
    auto terminal_row = [&] {
        if (setup.terminal_by_user != 1) {
            rec->terminal_row = 0;
            return;
        }
        if (session->terminal[0] == '\0')
            return;
        if (const tp_node* n = select_get_tp_node(session->terminal))
            rec->terminal_row = n->row;
    };
    // The session's text fields change meaning with the job type: the queue name holds a database
    // name for 'D' and 'O', and the package name holds a database user for 'O'. An unlisted type
    // changes no field.
    switch (session->job_type) {
    case 'B':
    case 'P':
        if (session->queue_name[0] != '\0')
            if (const qm_node* n = select_get_qm_node(session->queue_name, session->job_type))
                rec->queue_row = n->row;
        break;
    case 'I':
        terminal_row();
        break;
    case 'S':
        // The package row is copied from the session as it stands, without a look-up here.
        rec->package_row = session->package_offset;
        terminal_row();
        break;
    case 'D':
        if (const odb_base_node* n = select_get_odb_base(session->queue_name))
            rec->queue_row = n->row;
        terminal_row();
        break;
    case 'O':
        if (const odb_base_node* n = select_get_odb_base(session->queue_name))
            rec->queue_row = n->row;
        if (const odb_user_node* n = select_get_odb_user(session->package_name))
            rec->package_row = n->row;
        rec->reserved_row = 0;
        terminal_row();
        break;
    default:
        break;
    }
    return SELECT_ER_NORMAL;
}
