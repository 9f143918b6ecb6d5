// The rate table tree, as the report's charging and the rate program's
// report build it from the rate file.
#include "rate_tree.h"

#include <new>
#include <unistd.h>

#include "velor/file_life.h"
#include "velor/vocabulary.h"

// Counts the priced job types that stand before this one. If the table's flags ran priced,
// unpriced, priced, the third type would get index 1. The test is the one RTAB_LISTS counts with,
// so the two must change together. The loop compares addresses, so velor_job_type_of() has to
// return an element of velor_job_types itself.
int velor_rtab_list_index(char type)
{
    const velor_job_type* of = velor_job_type_of(type);
    if (of == nullptr || (of->flags & VELOR_JT_PRICED) == 0) return -1;
    int index = 0;
    for (const velor_job_type& jt : velor_job_types) {
        if (&jt == of) break;
        if (jt.flags & VELOR_JT_PRICED) ++index;
    }
    return index;
}

status_code velor_insert_rtab_jt(rtab_list* list, const rate_record* rec, std::uint32_t offset)
{
    try {
        // The initializer follows the field order of rtab_entry, not the key numbers: key 2, 1, 4,
        // 3.
        list->push_front(rtab_entry{offset, rec->key2, rec->key1, rec->key4, rec->key3});
    } catch (const std::bad_alloc&) {
        return VELOR_ER_RTABERR;
    }
    return VELOR_ER_NORMAL;
}

status_code velor_insert_rate(rtab_tree* tree, const rate_record* rec, std::uint32_t offset)
{
    // Checked before the tree is touched, so a type without a list creates no empty table.
    const int list = velor_rtab_list_index(rec->type);
    if (list < 0) return VELOR_ER_INVRECTYPE;
    const std::string name(velor_field_view(rec->name));
    try {
        auto [it, added] = tree->try_emplace(name);
        if (added) velor_copy_text(it->second.name, name);
        return velor_insert_rtab_jt(&it->second.lists[list], rec, offset);
    } catch (const std::bad_alloc&) {
        return VELOR_ER_RTABERR;
    }
}

const rtab* velor_find_rtab(const rtab_tree& tree, const char* name)
{
    // The key is cut from the field with velor_field_view(), as it is on insertion, so both sides
    // compare alike.
    const auto it = tree.find(std::string(velor_field_view(name, VELOR_RATE_NAME_LEN + 1)));
    return it == tree.end() ? nullptr : &it->second;
}

status_code velor_load_rtab(int fd, rtab_tree* tree)
{
    tree->clear();
    // Read under the reader's lock: a rate record that A_tariff is writing
    // is read whole or not at all.
    velor_read_lock reading(fd, "A_tariff.sys");
    if (const status_code locked = reading.take(); locked != VELOR_ER_NORMAL) return locked;
    if (::lseek(fd, 0, SEEK_SET) < 0) return VELOR_ER_POSERR;
    rate_record rec{};
    for (;;) {
        status_code st = velor_read_rates(fd, &rec);
        if (st == VELOR_ER_EOF) return VELOR_ER_NORMAL;
        if (st == VELOR_ER_NORMAL) {
            // The reader leaves the descriptor behind the record, so its start lies one record
            // length back. An end below that length would give a negative start, which would wrap
            // in the unsigned offset.
            const off_t end = ::lseek(fd, 0, SEEK_CUR);
            if (end < static_cast<off_t>(RATE_RECORD_LENGTH))
                st = VELOR_ER_POSERR;
            else
                st = velor_insert_rate(tree, &rec, static_cast<std::uint32_t>(end - RATE_RECORD_LENGTH));
        }
        if (st != VELOR_ER_NORMAL) {
            tree->clear();
            return st;
        }
    }
}

void velor_free_rtab(rtab_tree* tree) { tree->clear(); }
