// The inodes one walk has counted, so that a file counts once however many
// names it has and wherever it moves while the walk runs.
//
// A walk meets every entry of a tree, and most trees hold many small
// files: the set is one open-addressed table of inode numbers per device
// (linear probing, at most half full), a few bytes an entry and no
// allocation but its growth. A walk stays on one device, so the first
// table is nearly always the only one.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <vector>

class storage_inode_set {
public:
    // True when (dev, ino) was not in the set; it is now.
    bool insert(dev_t dev, ino_t ino);
    std::size_t size() const;

private:
    struct table {
        dev_t dev = 0;
        std::vector<std::uint64_t> slots;  // 0 marks a free slot
        std::size_t used = 0;
        bool zero = false;  // inode number 0, which has no slot
    };
    static bool place(table& t, std::uint64_t ino);
    static void grow(table& t);
    std::vector<table> tables_;
};
