// Open-addressed sets of inode numbers, one per device.
#include "inode_set.h"

#include <algorithm>

namespace {

// Inode numbers come in runs: mix every bit into the low ones that pick
// the slot.
std::size_t slot_of(std::uint64_t x, std::size_t mask)
{
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdu;
    x ^= x >> 33;
    return static_cast<std::size_t>(x) & mask;
}

}  // namespace

bool storage_inode_set::place(table& t, std::uint64_t ino)
{
    const std::size_t mask = t.slots.size() - 1;
    for (std::size_t i = slot_of(ino, mask);; i = (i + 1) & mask) {
        if (t.slots[i] == ino) return false;
        if (t.slots[i] == 0) {
            t.slots[i] = ino;
            ++t.used;
            return true;
        }
    }
}

void storage_inode_set::grow(table& t)
{
    std::vector<std::uint64_t> old(std::max<std::size_t>(t.slots.size() * 2, 1024), 0);
    old.swap(t.slots);
    t.used = 0;
    for (const std::uint64_t ino : old)
        if (ino != 0) place(t, ino);
}

bool storage_inode_set::insert(dev_t dev, ino_t ino)
{
    auto t = std::find_if(tables_.begin(), tables_.end(), [dev](const table& x) { return x.dev == dev; });
    if (t == tables_.end()) {
        tables_.emplace_back();
        t = tables_.end() - 1;
        t->dev = dev;
    }
    if (ino == 0) {
        const bool fresh = !t->zero;
        t->zero = true;
        return fresh;
    }
    if ((t->used + 1) * 2 > t->slots.size()) grow(*t);
    return place(*t, static_cast<std::uint64_t>(ino));
}

std::size_t storage_inode_set::size() const
{
    std::size_t n = 0;
    for (const table& t : tables_) n += t.used + (t.zero ? 1 : 0);
    return n;
}
