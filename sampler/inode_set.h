// The inodes one walk has counted, so that a file counts once however many
// names it has and wherever it moves while the walk runs.
//
// One hashed set of inode numbers per device: a walk stays on one device,
// so the first set is nearly always the only one.
#pragma once

#include <sys/types.h>

#include <unordered_set>
#include <utility>
#include <vector>

class storage_inode_set {
public:
    // True when (dev, ino) was not in the set; it is now.
    bool insert(dev_t dev, ino_t ino);
    std::size_t size() const;

private:
    std::vector<std::pair<dev_t, std::unordered_set<ino_t>>> devices_;
};
